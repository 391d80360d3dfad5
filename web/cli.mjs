#!/usr/bin/env node
// Renders one input to a 16-bit stereo 48 kHz WAV file with the same bytes as
// the native command-line renderer, for machines without a native build.
//   node cli.mjs input [output]     output: the input name ending in .wav
import { readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { basename } from 'node:path';
import { Engine, OrbError, renderWav } from './orb_engine.mjs';

// The native renderer's rule: the last extension becomes "wav".
function outputName(input) {
  const dot = input.lastIndexOf('.');
  return dot < 0 ? `${input}.wav` : `${input.slice(0, dot + 1)}wav`;
}

function sameFile(a, b) {
  try {
    return realpathSync(a) === realpathSync(b);
  } catch {
    return false;
  }
}

function main(args) {
  if (args.length < 1 || args.length > 2 || args[0].startsWith('-')) {
    process.stderr.write(`usage: ${basename(process.argv[1])} input [output]\n`);
    return 2;
  }
  const [input, output = outputName(input)] = args;
  let bytes;
  try {
    bytes = readFileSync(input);
  } catch (e) {
    process.stderr.write(`${input}: the file cannot be opened (${e.code})\n`);
    return 1;
  }
  // Never write over the input.
  if (sameFile(input, output)) {
    process.stderr.write(`${input}: the output would overwrite the input; name another output\n`);
    return 1;
  }
  try {
    const { wav, lengthMs } = renderWav(new Engine(), bytes);
    writeFileSync(output, wav);
    process.stdout.write(`${input}: play length ${(lengthMs / 1000).toFixed(3)} s, written to ${output}\n`);
    return 0;
  } catch (e) {
    if (!(e instanceof OrbError)) throw e;
    process.stderr.write(`${input}: ${e.message}\n`);
    return 1;
  }
}

process.exitCode = main(process.argv.slice(2));
