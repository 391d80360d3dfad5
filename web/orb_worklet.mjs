// The player's audio thread: an AudioWorkletProcessor that renders the engine
// itself, 128 frames at a time, so that a busy page cannot starve it. It talks
// to orb.mjs through its port; every message is an object with a `type`.
//
// To the processor:
//   {type: 'open', bytes}        an input (MIDI, RTTTL, OTA or WAV bytes); replies 'opened' or 'error'
//   {type: 'play'}               starts or resumes; after the end, starts again from the beginning
//   {type: 'pause'}              holds the position; replies 'position'
//   {type: 'close'}              drops the input
//   Reserved for the engine's stream controls, answered 'unsupported' until
//   the engine offers them: 'seek' {ms}, 'loop' {count}, 'tempo' {percent},
//   'volume' {level}, 'midi' {bytes} (live MIDI: note on and off, program
//   change, any message), 'mix' {inputs}.
// From the processor:
//   {type: 'opened', lengthMs}   the play length, as the command line prints it
//   {type: 'position', frames, playing}  frames of the input played, at 48000 Hz;
//                                about every 20 ms while playing, and on every change
//   {type: 'ended', frames}      the last note has died away
//   {type: 'error', code, codeName, text}
//   {type: 'unsupported', command}
import { Engine, CHANNELS, SAMPLE_RATE } from './orb_engine.mjs';

const BLOCKS_PER_REPORT = 8;
const SCALE = 1 / 32768;
// Engine frames held for resampling to another rate: a buffer and a half.
const HOLD_FRAMES = 512;

class OrbProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.engine = new Engine();
    this.input = null;   // the open input's bytes, kept to start it again
    this.player = null;
    this.playing = false;
    this.ended = false;
    this.frames = 0;
    this.blocks = 0;
    // At another output rate, engine frames are interpolated: `held` frames
    // wait in heldLeft/heldRight, and the next output frame lies `phase`
    // frames after the first of them.
    this.step = SAMPLE_RATE / sampleRate;
    this.heldLeft = new Float32Array(HOLD_FRAMES);
    this.heldRight = new Float32Array(HOLD_FRAMES);
    this.held = 0;
    this.phase = 0;
    this.port.onmessage = (event) => this.command(event.data);
  }

  post(message) {
    this.port.postMessage(message);
  }

  reportError(e) {
    if (e?.name !== 'OrbError') throw e;
    this.post({ type: 'error', code: e.code, codeName: e.codeName, text: e.text });
  }

  start() {
    this.player?.free();
    this.player = null;
    this.player = this.engine.open(this.input);
    this.playing = false;
    this.ended = false;
    this.frames = 0;
    this.held = 0;
    this.phase = 0;
  }

  reportPosition() {
    this.post({ type: 'position', frames: this.frames, playing: this.playing });
  }

  command(message) {
    try {
      switch (message.type) {
        case 'open':
          this.input = new Uint8Array(message.bytes);
          this.start();
          this.post({ type: 'opened', lengthMs: this.player.lengthMs });
          this.reportPosition();
          break;
        case 'play':
          if (this.player === null) break;
          if (this.ended) this.start();
          this.playing = true;
          this.reportPosition();
          break;
        case 'pause':
          this.playing = false;
          this.reportPosition();
          break;
        case 'close':
          this.player?.free();
          this.player = null;
          this.input = null;
          this.playing = false;
          break;
        default:
          this.post({ type: 'unsupported', command: message.type });
      }
    } catch (e) {
      this.player = null;
      this.playing = false;
      this.reportError(e);
    }
  }

  // Engine frames straight to the output, at 48000 Hz.
  renderDirect(left, right) {
    const samples = this.player.render(left.length);
    const n = samples.length / CHANNELS;
    for (let i = 0; i < n; ++i) {
      left[i] = samples[2 * i] * SCALE;
      right[i] = samples[2 * i + 1] * SCALE;
    }
    this.frames += n;
    return n < left.length;
  }

  // Engine frames interpolated linearly to the context's rate.
  renderResampled(left, right) {
    const count = left.length;
    const needed = Math.floor(this.phase + (count - 1) * this.step) + 2;
    let finished = false;
    while (this.held < needed) {
      const samples = this.player.render(Math.min(HOLD_FRAMES - this.held, 256));
      const n = samples.length / CHANNELS;
      for (let i = 0; i < n; ++i) {
        this.heldLeft[this.held + i] = samples[2 * i] * SCALE;
        this.heldRight[this.held + i] = samples[2 * i + 1] * SCALE;
      }
      this.held += n;
      this.frames += n;
      if (n === 0) {
        // After the end the interpolation runs on into silence.
        this.heldLeft.fill(0, this.held, needed);
        this.heldRight.fill(0, this.held, needed);
        this.held = needed;
        finished = true;
      }
    }
    for (let i = 0; i < count; ++i) {
      const x = this.phase + i * this.step;
      const k = Math.floor(x);
      const f = x - k;
      left[i] = this.heldLeft[k] + (this.heldLeft[k + 1] - this.heldLeft[k]) * f;
      right[i] = this.heldRight[k] + (this.heldRight[k + 1] - this.heldRight[k]) * f;
    }
    this.phase += count * this.step;
    const used = Math.floor(this.phase);
    this.heldLeft.copyWithin(0, used, this.held);
    this.heldRight.copyWithin(0, used, this.held);
    this.held -= used;
    this.phase -= used;
    return finished;
  }

  process(inputs, outputs) {
    if (this.player === null || !this.playing) return true;  // the outputs stay silent
    const [left, right = left] = outputs[0];
    let finished;
    try {
      finished = this.step === 1 ? this.renderDirect(left, right) : this.renderResampled(left, right);
    } catch (e) {
      this.playing = false;
      this.reportError(e);
      return true;
    }
    if (finished) {
      this.playing = false;
      this.ended = true;
      this.post({ type: 'ended', frames: this.frames });
      this.reportPosition();
    } else if (++this.blocks % BLOCKS_PER_REPORT === 0) {
      this.reportPosition();
    }
    return true;
  }
}

registerProcessor('orb-player', OrbProcessor);
