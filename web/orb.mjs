// orb for the browser and node: render an input to WAV bytes, and play it on
// an AudioWorklet. In a page, rendering runs in a worker, so the page stays
// responsive; in node and in workers it runs where it is called.
import { Engine, OrbError, RESULT, renderWav } from './orb_engine.mjs';

export { BATCH_FRAMES, CHANNELS, Engine, OrbError, RESULT, SAMPLE_RATE } from './orb_engine.mjs';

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
 * A player on an AudioWorklet of `context`, connected to `destination`
 * (the context's own by default). The engine renders at 48000 Hz; a context
 * at another rate gets the frames interpolated linearly.
 *
 * Events: 'opened', 'position' (while playing, about every 20 ms), 'ended',
 * 'error' (event.detail holds the OrbError).
 */
export class Player extends EventTarget {
  static async create(context, destination = context.destination) {
    if (!workletModules.has(context)) {
      workletModules.set(context, context.audioWorklet.addModule(new URL('./orb_worklet.mjs', import.meta.url)));
    }
    await workletModules.get(context);
    const node = new AudioWorkletNode(context, 'orb-player', { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(destination);
    return new Player(context, node);
  }

  constructor(context, node) {
    super();
    this.context = context;
    this.node = node;
    this.lengthMs = -1;
    this.frames = 0;
    this.playing = false;
    this.ended = false;
    this.pending = null;  // the open() waiting for its answer
    node.port.onmessage = ({ data }) => this.receive(data);
  }

  receive(data) {
    switch (data.type) {
      case 'opened':
        this.lengthMs = data.lengthMs;
        this.pending?.resolve(data.lengthMs);
        this.pending = null;
        this.dispatchEvent(new Event('opened'));
        break;
      case 'position':
        this.frames = data.frames;
        this.playing = data.playing;
        this.dispatchEvent(new Event('position'));
        break;
      case 'ended':
        this.frames = data.frames;
        this.playing = false;
        this.ended = true;
        this.dispatchEvent(new Event('ended'));
        break;
      case 'error': {
        const error = new OrbError(data.code, data.codeName, data.text);
        if (this.pending) this.pending.reject(error);
        else this.dispatchEvent(new CustomEvent('error', { detail: error }));
        this.pending = null;
        break;
      }
      default:
        break;
    }
  }

  /** Opens an input; resolves to its play length in milliseconds. */
  open(bytes) {
    this.pending?.reject(new OrbError(RESULT.ERR_FAILURE, 'ERR_FAILURE', 'another input was opened'));
    const copy = copyOf(bytes);
    this.ended = false;
    this.frames = 0;
    return new Promise((resolve, reject) => {
      this.pending = { resolve, reject };
      this.node.port.postMessage({ type: 'open', bytes: copy }, [copy.buffer]);
    });
  }

  /** Starts or resumes; after the end, starts again. Resumes a suspended context. */
  async play() {
    this.ended = false;
    this.node.port.postMessage({ type: 'play' });
    if (this.context.state !== 'running') await this.context.resume();
  }

  pause() {
    this.node.port.postMessage({ type: 'pause' });
  }

  /** Seconds of the input played. */
  get position() { return this.frames / 48000; }

  /** The play length in seconds (the last notes ring on a little after it). */
  get duration() { return this.lengthMs < 0 ? NaN : this.lengthMs / 1000; }

  close() {
    this.node.port.postMessage({ type: 'close' });
    this.node.disconnect();
  }
}
