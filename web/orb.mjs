// orb for the browser and node: render an input to WAV bytes, and play it on
// an AudioWorklet. In a page, rendering runs in a worker, so the page stays
// responsive; in node and in workers it runs where it is called.
import { Engine, OrbError, renderWav } from './orb_engine.mjs';

export { BATCH_FRAMES, CHANNELS, Engine, OrbError, RESULT, SAMPLE_RATE, STREAM } from './orb_engine.mjs';

const inPage = typeof window !== 'undefined' && typeof Worker !== 'undefined';

// A copy of the caller's bytes, whose buffer may be handed over to another
// thread without taking the caller's away.
const copyOf = (bytes) => new Uint8Array(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);

let worker = null;
let nextId = 1;
const waiting = new Map();

function renderWorker() {
  if (worker !== null) return worker;
  worker = new Worker(new URL('./orb_worker.mjs', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => {
    const { resolve, reject } = waiting.get(data.id);
    waiting.delete(data.id);
    if (data.error) reject(new OrbError(data.error.code, data.error.codeName, data.error.text));
    else resolve({ wav: data.wav, lengthMs: data.lengthMs, frames: data.frames });
  };
  worker.onerror = (event) => {
    for (const { reject } of waiting.values()) reject(new Error(`orb: the render worker failed: ${event.message}`));
    waiting.clear();
    worker = null;
  };
  return worker;
}

/**
 * Renders a MIDI file, RTTTL or OTA ring tone or WAV file (its bytes) to the
 * bytes of a 16-bit stereo 48 kHz WAV file, the same bytes as the command
 * line writes. Resolves to { wav, lengthMs, frames }; rejects with OrbError.
 */
export function render(bytes, { worker: useWorker = inPage } = {}) {
  const copy = copyOf(bytes);
  if (!useWorker) {
    try {
      return Promise.resolve(renderWav(new Engine(), copy));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    renderWorker().postMessage({ id, bytes: copy }, [copy.buffer]);
  });
}

const workletModules = new WeakMap();

/**
 * One engine on an AudioWorklet of `context`, connected to `destination`
 * (the context's own by default): up to four streams (players and live
 * inputs) mixed into its output. The engine renders at 48000 Hz; a context at
 * another rate gets the frames interpolated linearly.
 *
 * Events: 'level' (while the output sounds, about every 20 ms; `peak` holds
 * its largest sample, 0 to 1), 'error' (event.detail holds the OrbError).
 */
export class AudioMixer extends EventTarget {
  static async create(context, destination = context.destination) {
    if (!workletModules.has(context)) {
      workletModules.set(context, context.audioWorklet.addModule(new URL('./orb_worklet.mjs', import.meta.url)));
    }
    await workletModules.get(context);
    const node = new AudioWorkletNode(context, 'orb-player', { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(destination);
    return new AudioMixer(context, node);
  }

  constructor(context, node) {
    super();
    this.context = context;
    this.node = node;
    this.peak = 0;
    this.streams = new Map();   // id → its Player or LiveInput
    this.requests = new Map();  // seq → {resolve, reject} of a command awaiting its answer
    this.nextId = 1;
    this.nextSeq = 1;
    node.port.onmessage = ({ data }) => this.receive(data);
  }

  receive(data) {
    const request = this.requests.get(data.seq);
    this.requests.delete(data.seq);
    if (data.type === 'error') {
      const error = new OrbError(data.code, data.codeName, data.text);
      if (request) request.reject(error);
      else (this.streams.get(data.id) ?? this).dispatchEvent(new CustomEvent('error', { detail: error }));
      return;
    }
    if (data.type === 'level') {
      this.peak = data.peak;
      this.dispatchEvent(new Event('level'));
      return;
    }
    this.streams.get(data.id)?.receive(data);
    request?.resolve(data);
  }

  // Sends a command; resolves to the worklet's answer or rejects with its OrbError.
  request(message, transfer = []) {
    const seq = this.nextSeq++;
    return new Promise((resolve, reject) => {
      this.requests.set(seq, { resolve, reject });
      this.node.port.postMessage({ ...message, seq }, transfer);
    });
  }

  add(stream) {
    const id = this.nextId++;
    this.streams.set(id, stream);
    return id;
  }

  /** A player of this engine, without an input yet. */
  createPlayer() {
    return new Player(this);
  }

  /** A live MIDI input of this engine; rejects with OrbError when four streams are open. */
  async createLive() {
    const live = new LiveInput(this);
    try {
      await this.request({ type: 'live', id: live.id });
    } catch (e) {
      this.streams.delete(live.id);
      throw e;
    }
    return live;
  }

  /** The master volume, 0 to 100 (90 at first), on a 1 dB curve. */
  setVolume(level) {
    return this.request({ type: 'master', level }).then(() => undefined);
  }

  /** Disconnects the node and releases its engine; its streams end with it. */
  close() {
    this.node.port.postMessage({ type: 'dispose' });
    this.node.port.onmessage = null;
    this.node.disconnect();
    for (const { reject } of this.requests.values()) reject(new Error('orb: the mixer was closed'));
    this.requests.clear();
  }
}

// What a stream of an AudioMixer has in common: its id and its commands.
class MixerStream extends EventTarget {
  constructor(mixer) {
    super();
    this.mixer = mixer;
    this.id = mixer.add(this);
  }

  get context() { return this.mixer.context; }
  get node() { return this.mixer.node; }

  command(type, fields = {}) {
    return this.mixer.request({ type, id: this.id, ...fields }).then(() => undefined);
  }

  receive() {}

  /** Closes the stream; the mixer plays on with the others. */
  close() {
    this.mixer.streams.delete(this.id);
    this.mixer.node.port.postMessage({ type: 'close', id: this.id });
  }
}

/**
 * A player: one input, a stream of an AudioMixer. `Player.create(context)`
 * makes one on a mixer of its own.
 *
 * Events: 'opened', 'position' (while playing, about every 20 ms, and at
 * every change), 'text' (a lyric or text event as it plays: event.detail is
 * {timeMs, type: 'lyric' | 'text', text}), 'ended', 'error' (event.detail
 * holds the OrbError).
 */
export class Player extends MixerStream {
  static async create(context, destination = context.destination) {
    const player = new Player(await AudioMixer.create(context, destination));
    player.ownsMixer = true;
    return player;
  }

  constructor(mixer) {
    super(mixer);
    this.ownsMixer = false;
    this.lengthMs = -1;
    this.positionMs = 0;
    this.playing = false;
    this.ended = false;
    this.metadata = { title: '', author: '', copyright: '' };
  }

  receive(data) {
    switch (data.type) {
      case 'opened':
        this.lengthMs = data.lengthMs;
        this.metadata = data.metadata;
        this.dispatchEvent(new Event('opened'));
        break;
      case 'position':
        this.positionMs = data.positionMs;
        this.playing = data.playing;
        this.dispatchEvent(new Event('position'));
        break;
      case 'text':
        this.dispatchEvent(new CustomEvent('text', { detail: { timeMs: data.timeMs, type: data.kind, text: data.text } }));
        break;
      case 'ended':
        this.positionMs = data.positionMs;
        this.playing = false;
        this.ended = true;
        this.dispatchEvent(new Event('ended'));
        break;
      default:
        break;
    }
  }

  /** Opens an input, paused at its start; resolves to its play length in milliseconds. */
  async open(bytes) {
    const copy = copyOf(bytes);
    this.ended = false;
    this.playing = false;
    this.positionMs = 0;
    const { lengthMs } = await this.mixer.request({ type: 'open', id: this.id, bytes: copy }, [copy.buffer]);
    return lengthMs;
  }

  /** Starts or resumes; after the end, starts again. Resumes a suspended context. */
  async play() {
    this.ended = false;
    const played = this.command('play');
    if (this.context.state !== 'running') await this.context.resume();
    await played;
  }

  /** Holds the position. */
  pause() { return this.command('pause'); }

  /** Moves to `ms` in the input (0 to lengthMs), playing on or staying paused. */
  seek(ms) { return this.command('seek', { ms: Math.round(ms) }); }

  /** Plays `count` more times after the first, -1 without end (0 at first). */
  setLoop(count) { return this.command('loop', { count }); }

  /** Speed in percent, 10 to 1000 (100 at first), at the same pitch; MIDI files and ring tones only. */
  setTempo(percent) { return this.command('tempo', { percent }); }

  /** Volume, 0 to 100 (100 at first), on a 1 dB curve. */
  setVolume(level) { return this.command('volume', { level }); }

  get title() { return this.metadata.title; }
  get author() { return this.metadata.author; }
  get copyright() { return this.metadata.copyright; }

  /** Seconds of the input played. */
  get position() { return this.positionMs / 1000; }

  /** The play length in seconds (the last notes ring on a little after it). */
  get duration() { return this.lengthMs < 0 ? NaN : this.lengthMs / 1000; }

  close() {
    super.close();
    if (this.ownsMixer) this.mixer.close();
  }
}

// MIDI messages a live input passes on from Web MIDI: channel messages, not
// clock, active sensing and the other system messages the engine ignores.
const isChannelMessage = (data) => data.length > 0 && data[0] >= 0x80 && data[0] < 0xf0;

/**
 * A live MIDI input: a stream of an AudioMixer that plays MIDI messages as
 * they are sent, from the next buffer of 256 frames (5.3 ms) on.
 */
export class LiveInput extends MixerStream {
  constructor(mixer) {
    super(mixer);
    this.midiAccess = null;
  }

  /** Raw MIDI bytes: whole or partial messages, running status allowed. */
  send(bytes) {
    this.mixer.node.port.postMessage({ type: 'midi', id: this.id, bytes: Uint8Array.from(bytes) });
  }

  noteOn(channel, key, velocity = 100) { this.send([0x90 | channel, key, velocity]); }
  noteOff(channel, key) { this.send([0x80 | channel, key, 0]); }
  programChange(channel, program) { this.send([0xc0 | channel, program]); }

  /**
   * Passes the messages of every Web MIDI input (those connected later too)
   * to this input. Resolves to the number of inputs connected now; to 0, with
   * no error, where the browser has no Web MIDI or the user refuses it.
   */
  async connectMidiInputs() {
    if (typeof navigator === 'undefined' || typeof navigator.requestMIDIAccess !== 'function') return 0;
    try {
      this.midiAccess ??= await navigator.requestMIDIAccess();
    } catch {
      return 0;
    }
    const listen = () => {
      for (const input of this.midiAccess.inputs.values()) {
        input.onmidimessage = ({ data }) => isChannelMessage(data) && this.send(data);
      }
    };
    this.midiAccess.onstatechange = listen;
    listen();
    return this.midiAccess.inputs.size;
  }

  close() {
    if (this.midiAccess !== null) {
      for (const input of this.midiAccess.inputs.values()) input.onmidimessage = null;
      this.midiAccess.onstatechange = null;
    }
    super.close();
  }
}
