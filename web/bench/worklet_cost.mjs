// The audio worklet's cost per 128-frame block, against the block's duration:
// runs the player's processor in node (the same JavaScript engine family as
// the browsers' audio threads) over a whole input, block by block.
//   node web/bench/worklet_cost.mjs [input] [output rate]
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

const [input = new URL('../../examples/test.mid', import.meta.url), rate = '48000'] = process.argv.slice(2);
// What an AudioWorkletGlobalScope offers the processor.
let Processor = null;
globalThis.sampleRate = Number(rate);
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = { postMessage: (message) => this.posted?.(message), onmessage: null };
  }
};
globalThis.registerProcessor = (name, processor) => { Processor = processor; };
await import('../orb_worklet.mjs');

const processor = new Processor();
let ended = false;
processor.posted = (message) => {
  if (message.type === 'ended') ended = true;
  if (message.type === 'error') throw new Error(message.text);
};
processor.port.onmessage({ data: { type: 'open', bytes: readFileSync(input) } });
processor.port.onmessage({ data: { type: 'play' } });

const outputs = [[new Float32Array(128), new Float32Array(128)]];
const costs = [];
while (!ended) {
  const started = performance.now();
  processor.process([], outputs);
  costs.push(performance.now() - started);
}
const blockMs = 128 / globalThis.sampleRate * 1000;
// On a loaded machine a few blocks include the process's time off the CPU
// (wall time here); a browser's audio thread runs at a higher priority.
const over = costs.filter((ms) => ms > blockMs).length;
costs.sort((a, b) => a - b);
const mean = costs.reduce((a, b) => a + b, 0) / costs.length;
const at = (q) => costs[Math.min(costs.length - 1, Math.floor(q * costs.length))];
const share = (ms) => `${(ms * 1000).toFixed(1)} us (${(ms / blockMs).toFixed(4)} of the block)`;
console.log(`${costs.length} blocks of 128 frames at ${rate} Hz (${(blockMs * 1000).toFixed(0)} us each)`);
console.log(`mean ${share(mean)}; 99th percentile ${share(at(0.99))}; largest ${share(costs[costs.length - 1])}; ` +
            `${over} blocks took longer than their duration`);
