// The audio thread of an AudioMixer (orb.mjs): an AudioWorkletProcessor with
// one engine, which mixes up to four streams (inputs or live MIDI) and
// renders them itself, 128 frames at a time, so that a busy page cannot
// starve it. It talks to orb.mjs through its port; every message is an
// object with a `type`. Streams are named by the `id` orb.mjs gives them.
//
// To the processor (each may carry a `seq`, answered by 'done' or 'error'):
//   {type: 'open', id, bytes}   opens an input as stream `id`, paused at its start
//                               (closing what `id` had); answers 'opened'
//   {type: 'live', id}          opens a live MIDI stream; answers 'opened'
//   {type: 'play', id}          resumes; a stream that has ended starts again
//   {type: 'pause', id}         holds the position
//   {type: 'seek', id, ms}      moves to ms in the input; keeps it playing or paused
//                               (one that has ended waits for 'play')
//   {type: 'loop', id, count}   plays count more times (-1: without end)
//   {type: 'tempo', id, percent}, {type: 'volume', id, level}
//   {type: 'midi', id, bytes}   raw MIDI bytes for a live stream (no answer)
//   {type: 'close', id}         closes the stream
//   {type: 'master', level}     the engine's volume
//   {type: 'dispose'}           releases the engine: the processor ends
// From the processor:
//   {type: 'opened', id, seq, lengthMs, metadata: {title, author, copyright}}
//   {type: 'done', seq}
//   {type: 'position', id, positionMs, playing}  ms of the input played; about
//                               every 20 ms while playing, and on every change
//   {type: 'text', id, timeMs, kind, text}  a lyric or text event as it plays
//                               (kind 'lyric' or 'text')
//   {type: 'ended', id, positionMs}  the stream has played to its end
//   {type: 'level', peak}       the output's largest sample (0 to 1) over the
//                               last 20 ms, while it is not silent
//   {type: 'error', seq?, id?, code, codeName, text}  a refused command, or
//                               a stream that failed while playing (then closed)
import { CHANNELS, Engine, RESULT, SAMPLE_RATE, STREAM } from './orb_engine.mjs';

const BLOCKS_PER_REPORT = 8;
const SCALE = 1 / 32768;
// Engine frames held for resampling to another rate: a buffer and a half.
const HOLD_FRAMES = 512;

class OrbProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.mixer = new Engine().mixer();
    // id → {stream, playing, ended, midi: bytes waiting for room in the live queue}
    this.streams = new Map();
    this.blocks = 0;
    this.peak = 0;
    this.reportedPeak = 0;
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

  reportError(e, fields) {
    if (e?.name !== 'OrbError') throw e;
    this.post({ type: 'error', ...fields, code: e.code, codeName: e.codeName, text: e.text });
  }

  reportPosition(id, entry) {
    this.post({ type: 'position', id, positionMs: entry.stream.positionMs, playing: entry.playing });
  }

  close(id) {
    this.streams.get(id)?.stream.close();
    this.streams.delete(id);
  }

  opened(id, seq, stream) {
    const entry = { stream, playing: stream.live, ended: false, midi: [] };
    this.streams.set(id, entry);
    this.post({ type: 'opened', id, seq, lengthMs: stream.lengthMs, metadata: stream.metadata });
    this.reportPosition(id, entry);
  }

  // A command on an open stream; false when there is none of that id.
  steer(message) {
    const entry = this.streams.get(message.id);
    if (entry === undefined) return false;
    const { stream } = entry;
    switch (message.type) {
      case 'play':
        if (entry.ended || stream.state === STREAM.STOPPED) stream.seek(0);  // plays again
        stream.resume();
        entry.playing = true;
        entry.ended = false;
        break;
      case 'pause':
        if (stream.state !== STREAM.STOPPED) stream.pause();
        entry.playing = false;
        break;
      case 'seek':
        stream.seek(message.ms);
        // The engine plays a stream that had ended again from there; here it
        // waits for 'play', as a paused one does.
        if (entry.ended) {
          stream.pause();
          entry.ended = false;
        }
        break;
      case 'loop': stream.setLoop(message.count); break;
      case 'tempo': stream.setTempo(message.percent); break;
      case 'volume': stream.setVolume(message.level); break;
      case 'midi':
        entry.midi.push(new Uint8Array(message.bytes));
        this.postMidi(message.id, entry);
        return true;
      default:
        return false;
    }
    this.reportPosition(message.id, entry);
    return true;
  }

  command(message) {
    const { type, id, seq } = message;
    if (this.mixer === null) return;  // disposed
    try {
      switch (type) {
        case 'open':
          this.close(id);
          this.opened(id, seq, this.openPaused(message.bytes));
          return;
        case 'live':
          this.close(id);
          this.opened(id, seq, this.mixer.openLive());
          return;
        case 'close':
          this.close(id);
          break;
        case 'master':
          this.mixer.setVolume(message.level);
          break;
        case 'dispose':
          this.mixer.free();
          this.mixer = null;
          this.streams.clear();
          return;
        default:
          if (!this.steer(message)) {
            this.mixer.check(this.streams.has(id) ? RESULT.ERR_FAILURE : RESULT.ERR_INVALID_STATE);
          }
      }
      if (seq !== undefined) this.post({ type: 'done', seq });
    } catch (e) {
      this.reportError(e, { seq, id });
    }
  }

  openPaused(bytes) {
    const stream = this.mixer.open(new Uint8Array(bytes));
    stream.pause();
    return stream;
  }

  // Live bytes go to the engine's queue in the order they came; what does not
  // fit waits for the next block, when the engine has taken some. Bytes the
  // engine refuses are dropped, with an error.
  postMidi(id, entry) {
    while (entry.midi.length > 0) {
      const bytes = entry.midi.shift();
      try {
        if (entry.stream.post(bytes)) continue;
      } catch (e) {
        this.reportError(e, { id });
        continue;
      }
      entry.midi.unshift(bytes);
      return;
    }
  }

  // Engine frames straight to the output, at 48000 Hz.
  renderDirect(left, right) {
    const samples = this.mixer.render(left.length);
    let peak = this.peak;
    for (let i = 0; i < left.length; ++i) {
      const l = samples[2 * i];
      const r = samples[2 * i + 1];
      left[i] = l * SCALE;
      right[i] = r * SCALE;
      peak = Math.max(peak, l, -l, r, -r);
    }
    this.peak = peak;
  }

  // Engine frames interpolated linearly to the context's rate.
  renderResampled(left, right) {
    const count = left.length;
    const needed = Math.floor(this.phase + (count - 1) * this.step) + 2;
    let peak = this.peak;
    while (this.held < needed) {
      const samples = this.mixer.render(Math.min(HOLD_FRAMES - this.held, 256));
      const n = samples.length / CHANNELS;
      for (let i = 0; i < n; ++i) {
        const l = samples[2 * i];
        const r = samples[2 * i + 1];
        this.heldLeft[this.held + i] = l * SCALE;
        this.heldRight[this.held + i] = r * SCALE;
        peak = Math.max(peak, l, -l, r, -r);
      }
      this.held += n;
    }
    this.peak = peak;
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
  }

  // After a block: the texts met, the ends reached, the failures, and now
  // and then the positions and the level.
  report() {
    const due = ++this.blocks % BLOCKS_PER_REPORT === 0;
    for (const [id, entry] of this.streams) {
      const { stream } = entry;
      if (entry.midi.length > 0) this.postMidi(id, entry);
      for (let text; (text = stream.nextText()) !== null;) {
        this.post({ type: 'text', id, timeMs: text.timeMs, kind: text.type, text: text.text });
      }
      if (!entry.playing) continue;
      const state = stream.state;
      if (state < 0) {
        this.close(id);
        this.reportError(this.mixer.engine.error(state), { id });
      } else if (state === STREAM.STOPPED) {
        entry.playing = false;
        entry.ended = true;
        this.post({ type: 'ended', id, positionMs: stream.positionMs });
        this.reportPosition(id, entry);
      } else if (due) {
        this.reportPosition(id, entry);
      }
    }
    if (due && (this.peak > 0 || this.reportedPeak > 0)) {
      this.post({ type: 'level', peak: this.peak * SCALE });
      this.reportedPeak = this.peak;
      this.peak = 0;
    }
  }

  process(inputs, outputs) {
    if (this.mixer === null) return false;  // disposed: the node may go
    if (this.streams.size === 0) return true;  // the outputs stay silent
    const [left, right = left] = outputs[0];
    try {
      if (this.step === 1) this.renderDirect(left, right);
      else this.renderResampled(left, right);
      this.report();
    } catch (e) {
      this.reportError(e, {});
    }
    return true;
  }
}

registerProcessor('orb-player', OrbProcessor);
