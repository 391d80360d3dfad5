// Renders inputs with two builds of the engine module, alternating, and says
// whether their bytes agree and how much CPU time each took (the time spent
// waiting for a busy machine does not count): how a build choice (such as
// -msimd128) is measured. A module named NAME.wasm:VAR=VALUE runs with that
// environment variable (ORB_SIMD=scalar renders voice by voice).
//   node web/bench/compare_modules.mjs A.wasm B.wasm rounds input ...
import { readFileSync } from 'node:fs';
import { Engine, renderWav } from '../orb_engine.mjs';

const [a, b, rounds, ...inputs] = process.argv.slice(2);
const engines = [a, b].map((argument) => {
  const [path, variable] = argument.split(':');
  const environment = variable ? Object.fromEntries([variable.split('=')]) : {};
  return new Engine(new WebAssembly.Module(readFileSync(path)), environment);
});
const seconds = [0, 0];
let differ = 0;
for (let round = 0; round < Number(rounds); ++round) {
  for (const input of inputs) {
    const bytes = readFileSync(input);
    const wavs = [];
    // Each round starts with the other build, so that neither always runs second.
    for (const k of round % 2 === 0 ? [0, 1] : [1, 0]) {
      const started = process.cpuUsage();
      wavs[k] = renderWav(engines[k], bytes).wav;
      const { user, system } = process.cpuUsage(started);
      seconds[k] += (user + system) / 1e6;
    }
    if (!Buffer.from(wavs[0]).equals(Buffer.from(wavs[1]))) ++differ;
  }
}
console.log(`${a}: ${seconds[0].toFixed(2)} s; ${b}: ${seconds[1].toFixed(2)} s; ` +
            `ratio ${(seconds[1] / seconds[0]).toFixed(3)}; ${differ} renders differ`);
