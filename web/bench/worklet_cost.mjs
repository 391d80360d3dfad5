// The audio worklet's cost per 128-frame block, against the block's duration:
// runs the player's processor (one engine, the input its one stream) in node (the same JavaScript engine family as
// the browsers' audio threads) over a whole input, block by block.
//   node web/bench/worklet_cost.mjs [input] [output rate]
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { workletProcessor } from '../tests/fake_worklet.mjs';

const [input = new URL('../../examples/test.mid', import.meta.url), rate = '48000'] = process.argv.slice(2);
const processor = await workletProcessor(Number(rate));
let ended = false;
processor.port.postMessage = (message) => {
  if (message.type === 'ended') ended = true;
  if (message.type === 'error') throw new Error(message.text);
};
processor.send({ type: 'open', id: 1, bytes: readFileSync(input) });
processor.send({ type: 'play', id: 1 });

const outputs = [[new Float32Array(128), new Float32Array(128)]];
const costs = [];
const cpuBefore = process.cpuUsage();
while (!ended) {
  const started = performance.now();
  processor.process([], outputs);
  costs.push(performance.now() - started);
}
const cpu = process.cpuUsage(cpuBefore);
const blockMs = 128 / globalThis.sampleRate * 1000;
// Each block's wall time includes, on a loaded machine, the time the process
// waited for the CPU (a browser's audio thread runs at a higher priority):
// the mean is taken from the CPU time of the whole run instead, and the
// blocks' wall times give the median and the 99th percentile.
const over = costs.filter((ms) => ms > blockMs).length;
costs.sort((a, b) => a - b);
const mean = (cpu.user + cpu.system) / 1000 / costs.length;
const at = (q) => costs[Math.min(costs.length - 1, Math.floor(q * costs.length))];
const share = (ms) => `${(ms * 1000).toFixed(1)} us (${(ms / blockMs).toFixed(4)} of the block)`;
console.log(`${costs.length} blocks of 128 frames at ${rate} Hz (${(blockMs * 1000).toFixed(0)} us each)`);
console.log(`mean CPU time ${share(mean)}; wall time: median ${share(at(0.5))}, 99th percentile ${share(at(0.99))}, ` +
            `${over} blocks longer than their duration`);
