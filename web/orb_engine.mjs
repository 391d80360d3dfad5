// The engine's WebAssembly module and its C interface, synchronously: for
// node, for a worker and for the audio worklet, where nothing may wait. The
// page's thread uses orb.mjs, which hands the work to a worker.
import { wasmBase64 } from './orb_wasm.mjs';

export const SAMPLE_RATE = 48000;
export const CHANNELS = 2;
// The command line renders in batches of eight buffers of 256 frames, and its
// WAV file ends with the whole last batch: the frames after the end are silent.
export const BATCH_FRAMES = 2048;
// The largest data a WAV header can describe, as the command line limits it.
const MAX_WAV_DATA_BYTES = 0xffffffff - 36;

// The result codes a caller may want to tell apart (engine/orb.h has them all).
export const RESULT = Object.freeze({
  OK: 0,
  ERR_FAILURE: -1,
  ERR_OUT_OF_MEMORY: -3,
  ERR_FILE_READ: -25,
  ERR_UNRECOGNIZED_FORMAT: -15,
  ERR_FILE_FORMAT: -17,
  ERR_INVALID_STATE: -31,
  ERR_PARAMETER_RANGE: -13,
  ERR_STREAM_STOPPED: -24,
  ERR_TOO_MANY_STREAMS: -27,
  ERR_NOT_AVAILABLE: -29,
  ERR_QUEUE_FULL: -33,
});

/** A failure of the engine, with its result code, constant name and text. */
export class OrbError extends Error {
  constructor(code, name, text) {
    super(`${text} (${name})`);
    this.name = 'OrbError';
    this.code = code;
    this.codeName = name;
    this.text = text;
  }
}

// atob is missing in an audio worklet's scope, so the text is decoded here.
function decodeBase64(text) {
  const values = new Uint8Array(128);
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (let i = 0; i < 64; ++i) values[alphabet.charCodeAt(i)] = i;
  let end = text.length;
  while (end > 0 && text[end - 1] === '=') --end;
  const bytes = new Uint8Array((end * 3) >> 2);
  let bits = 0;
  let count = 0;
  let at = 0;
  for (let i = 0; i < end; ++i) {
    bits = (bits << 6) | values[text.charCodeAt(i)];
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes[at++] = (bits >> count) & 0xff;
    }
  }
  return bytes;
}

let compiled = null;

/** The compiled module, compiled once; it may be posted to a worker or worklet. */
export function engineModule() {
  if (compiled === null) compiled = new WebAssembly.Module(decodeBase64(wasmBase64));
  return compiled;
}

/**
 * One instance of the module: its own memory, in which any number of players
 * live. Construction is synchronous.
 */
export class Engine {
  // `environment`: variables the engine may read, such as {ORB_SIMD: 'scalar'}
  // to measure voice-by-voice rendering against the vector lanes.
  constructor(module = engineModule(), environment = {}) {
    let memory = null;
    const strings = Object.entries(environment).map(([name, value]) => `${name}=${value}\0`);
    const size = strings.reduce((sum, s) => sum + s.length, 0);
    const imports = {
      env: { emscripten_notify_memory_growth() {} },
      wasi_snapshot_preview1: {
        environ_sizes_get(countAt, sizeAt) {
          const view = new DataView(memory.buffer);
          view.setUint32(countAt, strings.length, true);
          view.setUint32(sizeAt, size, true);
          return 0;
        },
        environ_get(pointersAt, textAt) {
          const view = new DataView(memory.buffer);
          strings.forEach((s, i) => {
            view.setUint32(pointersAt + 4 * i, textAt, true);
            for (let k = 0; k < s.length; ++k) view.setUint8(textAt++, s.charCodeAt(k));
          });
          return 0;
        },
      },
    };
    this.instance = new WebAssembly.Instance(module, imports);
    this.exports = this.instance.exports;
    memory = this.exports.memory;
    this.exports._initialize();
  }

  /** The engine's version, such as "3.6.10.14". */
  get version() {
    const v = this.exports.orb_version();
    return [24, 16, 8, 0].map((shift) => (v >>> shift) & 0xff).join('.');
  }

  get memory() { return this.exports.memory; }

  // The memory may grow at any allocation: views are made afresh each time.
  bytes() { return new Uint8Array(this.exports.memory.buffer); }

  cString(at) {
    const bytes = this.bytes();
    let text = '';
    for (let i = at; bytes[i] !== 0; ++i) text += String.fromCharCode(bytes[i]);
    return text;
  }

  error(code) {
    const e = this.exports;
    return new OrbError(code, this.cString(e.orb_result_name(code)), this.cString(e.orb_result_text(code)));
  }

  /** A player of one input (MIDI, RTTTL, OTA or WAV bytes); throws OrbError if refused. */
  open(bytes) {
    return new Player(this, bytes);
  }

  /** An engine for up to four streams mixed, each steered while it plays; throws OrbError. */
  mixer(maxFrames) {
    return new Mixer(this, maxFrames);
  }
}

// The engine's handle made by `create(resultAt)`, or an OrbError with the
// reason it wrote to resultAt.
function newHandle(engine, create) {
  const e = engine.exports;
  const resultAt = e.malloc(4);
  if (resultAt === 0) throw engine.error(RESULT.ERR_OUT_OF_MEMORY);
  const handle = create(resultAt);
  const result = new Int32Array(engine.memory.buffer, resultAt, 1)[0];
  e.free(resultAt);
  if (handle === 0) throw engine.error(result);
  return handle;
}

// Calls `use(at, length)` with a copy of bytes in the engine's memory, which
// is released afterwards (the engine keeps copies of its own); returns what
// `use` returns.
function withCopy(engine, bytes, use) {
  const e = engine.exports;
  const input = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const at = e.malloc(Math.max(input.length, 1));
  if (at === 0) throw engine.error(RESULT.ERR_OUT_OF_MEMORY);
  try {
    engine.bytes().set(input, at);
    return use(at, input.length);
  } finally {
    e.free(at);
  }
}

/** One input on its own engine: renders the command line's frames. */
export class Player {
  constructor(engine, bytes, maxFrames = BATCH_FRAMES) {
    const e = engine.exports;
    this.engine = engine;
    this.handle = newHandle(engine, (resultAt) => e.orb_player_new(resultAt));
    this.maxFrames = maxFrames;
    this.framesAt = e.malloc(maxFrames * CHANNELS * 2);
    if (this.framesAt === 0) {
      this.free();
      throw engine.error(RESULT.ERR_OUT_OF_MEMORY);
    }
    const opened = withCopy(engine, bytes, (at, length) => e.orb_player_open_memory(this.handle, at, length));
    if (opened !== RESULT.OK) {
      this.free();
      throw engine.error(opened);
    }
    /** The play length in milliseconds, as the command line prints it. */
    this.lengthMs = Number(e.orb_player_length_ms(this.handle));
  }

  /**
   * Renders up to `count` (at most maxFrames) frames; returns a view of them
   * in the engine's memory, valid until the next call: interleaved left and
   * right 16-bit samples. Empty once the input has ended; throws OrbError on
   * a failure.
   */
  render(count = this.maxFrames) {
    const n = this.engine.exports.orb_player_render(this.handle, this.framesAt, Math.min(count, this.maxFrames));
    if (n < 0) throw this.engine.error(n);
    return new Int16Array(this.engine.memory.buffer, this.framesAt, n * CHANNELS);
  }

  free() {
    const e = this.engine.exports;
    if (this.framesAt) e.free(this.framesAt);
    if (this.handle) e.orb_player_free(this.handle);
    this.framesAt = 0;
    this.handle = 0;
  }
}

/** Stream states, as Stream.state reports them (a negative state is the result code of a failure). */
export const STREAM = Object.freeze({ STOPPED: 0, PLAYING: 1, PAUSED: 2 });

// Bytes the live queue holds: a post is taken whole or refused.
const LIVE_QUEUE_BYTES = 4096;
const METADATA = { title: 1, author: 2, copyright: 3 };
const TEXT_TYPES = { 4: 'lyric', 5: 'text' };
const TEXT_SIZE = 128;  // an orb_text: time_ms and type (4 bytes each), then its text

// MIDI texts name no encoding: UTF-8 where the bytes are valid UTF-8 (a
// Latin-1 text hardly ever is), otherwise Latin-1.
function decodeText(latin1) {
  try {
    return decodeURIComponent(escape(latin1));
  } catch {
    return latin1;
  }
}

/**
 * An engine that mixes up to four streams, each an input or live MIDI, and
 * lets each be steered while it plays. Time moves only while it renders, and
 * changes take effect at the next buffer of 256 frames.
 */
export class Mixer {
  constructor(engine, maxFrames = BATCH_FRAMES) {
    const e = engine.exports;
    this.engine = engine;
    this.handle = newHandle(engine, (resultAt) => e.orb_engine_new(resultAt));
    this.maxFrames = maxFrames;
    // The frames, an opened stream's handle, a text taken, MIDI bytes posted.
    this.framesAt = e.malloc(maxFrames * CHANNELS * 2);
    this.handleAt = e.malloc(4);
    this.textAt = e.malloc(8 + TEXT_SIZE);
    this.midiAt = e.malloc(LIVE_QUEUE_BYTES);
    if (!this.framesAt || !this.handleAt || !this.textAt || !this.midiAt) {
      this.free();
      throw engine.error(RESULT.ERR_OUT_OF_MEMORY);
    }
  }

  check(result) {
    if (result < 0) throw this.engine.error(result);
    return result;
  }

  opened(result, live) {
    this.check(result);
    return new Stream(this, new Uint32Array(this.engine.memory.buffer, this.handleAt, 1)[0], live);
  }

  /** A stream of an input (MIDI, RTTTL, OTA or WAV bytes), playing from the next render; throws OrbError. */
  open(bytes) {
    const e = this.engine.exports;
    return this.opened(withCopy(this.engine, bytes, (at, length) =>
      e.orb_stream_open_memory(this.handle, at, length, this.handleAt)), false);
  }

  /** A live MIDI stream: it plays the MIDI bytes posted to it. */
  openLive() {
    return this.opened(this.engine.exports.orb_stream_open_live(this.handle, this.handleAt), true);
  }

  /**
   * Renders `count` frames (at most maxFrames) of every stream mixed: a view
   * of interleaved 16-bit samples in the engine's memory, valid until the
   * next call. Throws OrbError when the mix fails.
   */
  render(count = this.maxFrames) {
    const n = this.check(this.engine.exports.orb_engine_render(this.handle, this.framesAt, Math.min(count, this.maxFrames)));
    return new Int16Array(this.engine.memory.buffer, this.framesAt, n * CHANNELS);
  }

  /** Master volume, 0 to 100 (default 90), on the 1 dB curve. */
  setVolume(level) {
    this.check(this.engine.exports.orb_engine_set_volume(this.handle, level));
  }

  /** Closes every stream and releases the engine. */
  free() {
    const e = this.engine.exports;
    for (const at of [this.framesAt, this.handleAt, this.textAt, this.midiAt]) if (at) e.free(at);
    if (this.handle) e.orb_engine_free(this.handle);
    this.handle = 0;
    this.framesAt = this.handleAt = this.textAt = this.midiAt = 0;
  }
}

/** One stream of a Mixer. Every call throws OrbError on a failure. */
export class Stream {
  constructor(mixer, handle, live) {
    this.mixer = mixer;
    this.handle = handle;
    this.live = live;
  }

  call(name, ...args) {
    return this.mixer.check(this.mixer.engine.exports[name](this.handle, ...args));
  }

  /** STREAM.PLAYING, PAUSED or STOPPED; a negative result code when the stream failed while playing. */
  get state() { return this.mixer.engine.exports.orb_stream_state(this.handle); }
  /** The time in the input up to which its events have been played, in ms. */
  get positionMs() { return this.call('orb_stream_position_ms'); }
  /** The play length in ms, as the command line prints it; -1 for a live stream. */
  get lengthMs() { return this.live ? -1 : this.call('orb_stream_length_ms'); }

  pause() { this.call('orb_stream_pause'); }
  resume() { this.call('orb_stream_resume'); }
  /** Moves to ms (0 to the length), sounding on as a play up to there would; a stopped stream plays again. */
  seek(ms) { this.call('orb_stream_seek', Math.round(ms)); }
  /** Plays `count` more times after the first (-1: without end). */
  setLoop(count) { this.call('orb_stream_set_loop', count); }
  /** 0 to 100 (default 100). */
  setVolume(level) { this.call('orb_stream_set_volume', level); }
  /** 10 to 1000 percent (default 100); not for WAV and live streams. */
  setTempo(percent) { this.call('orb_stream_set_tempo', percent); }
  muteChannel(channel, muted) { this.call('orb_stream_mute_channel', channel, muted ? 1 : 0); }
  soloChannel(channel, soloed) { this.call('orb_stream_solo_channel', channel, soloed ? 1 : 0); }

  /** {title, author, copyright}: "" where the input carries none. */
  get metadata() {
    const { engine } = this.mixer;
    const items = {};
    for (const [name, item] of Object.entries(METADATA)) {
      const at = engine.exports.orb_stream_metadata(this.handle, item);
      items[name] = at === 0 ? '' : decodeText(engine.cString(at));
    }
    return items;
  }

  /** The oldest lyric or text event met since the last call, {timeMs, type: 'lyric' | 'text', text}, or null. */
  nextText() {
    const { engine, textAt } = this.mixer;
    if (engine.exports.orb_stream_next_text(this.handle, textAt) === 0) return null;
    const [timeMs, type] = new Int32Array(engine.memory.buffer, textAt, 2);
    return { timeMs, type: TEXT_TYPES[type] ?? 'text', text: decodeText(engine.cString(textAt + 8)) };
  }

  /**
   * Queues raw MIDI bytes for a live stream, played from the next buffer.
   * Returns false, queuing nothing, when they do not fit in the queue now.
   */
  post(bytes) {
    const { engine, midiAt } = this.mixer;
    const data = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
    if (data.length > LIVE_QUEUE_BYTES) throw engine.error(RESULT.ERR_PARAMETER_RANGE);
    engine.bytes().set(data, midiAt);
    const result = engine.exports.orb_stream_post_midi(this.handle, midiAt, data.length);
    if (result === RESULT.ERR_QUEUE_FULL) return false;
    this.mixer.check(result);
    return true;
  }

  noteOn(channel, key, velocity = 100) { return this.post([0x90 | channel, key, velocity]); }
  noteOff(channel, key) { return this.post([0x80 | channel, key, 0]); }
  programChange(channel, program) { return this.post([0xc0 | channel, program]); }

  /** Closes the stream; it must not be used again. */
  close() {
    if (this.handle) this.mixer.engine.exports.orb_stream_close(this.handle);
    this.handle = 0;
  }
}

function putHeader(view, dataBytes) {
  const text = (at, s) => { for (let i = 0; i < s.length; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);  // linear PCM
  view.setUint16(22, CHANNELS, true);
  view.setUint32(24, SAMPLE_RATE, true);
  view.setUint32(28, SAMPLE_RATE * CHANNELS * 2, true);
  view.setUint16(32, CHANNELS * 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
}

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/**
 * Renders an input to the bytes of the WAV file the command line writes for
 * it: 16-bit stereo at 48000 Hz, in whole batches of 2048 frames. Returns
 * { wav, lengthMs, frames } (frames: the rendered ones, without the padding).
 */
export function renderWav(engine, bytes) {
  const player = engine.open(bytes);
  try {
    const batchBytes = BATCH_FRAMES * CHANNELS * 2;
    const batches = [];
    let frames = 0;
    for (;;) {
      const samples = player.render(BATCH_FRAMES);
      if (samples.length === 0) break;
      if ((batches.length + 1) * batchBytes > MAX_WAV_DATA_BYTES) throw engine.error(RESULT.ERR_FAILURE);
      // The batch's tail past the end stays zero: the command line's padding.
      const batch = new Uint8Array(batchBytes);
      if (littleEndian) batch.set(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength));
      else {
        const view = new DataView(batch.buffer);
        samples.forEach((s, i) => view.setInt16(2 * i, s, true));
      }
      batches.push(batch);
      frames += samples.length / CHANNELS;
    }
    const wav = new Uint8Array(44 + batches.length * batchBytes);
    putHeader(new DataView(wav.buffer), batches.length * batchBytes);
    batches.forEach((batch, i) => wav.set(batch, 44 + i * batchBytes));
    return { wav, lengthMs: player.lengthMs, frames };
  } finally {
    player.free();
  }
}
