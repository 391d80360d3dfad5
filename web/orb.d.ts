// orb for the browser and node: render to WAV bytes, and play on an AudioWorklet.
import type { RenderResult } from './orb_engine.js';

export { BATCH_FRAMES, CHANNELS, Engine, OrbError, RESULT, SAMPLE_RATE } from './orb_engine.js';
export type { RenderResult } from './orb_engine.js';

export interface RenderOptions {
  /** Render in a worker (the default in a page) or where called (the default elsewhere). */
  worker?: boolean;
}

/**
 * Renders a MIDI file, RTTTL or OTA ring tone or WAV file to a 16-bit stereo
 * 48 kHz WAV file with the command line's bytes. Rejects with OrbError.
 */
export function render(bytes: Uint8Array | ArrayBuffer, options?: RenderOptions): Promise<RenderResult>;

export interface PlayerEventMap {
  opened: Event;
  position: Event;
  ended: Event;
  error: CustomEvent<import('./orb_engine.js').OrbError>;
}

/** A player on an AudioWorklet: the engine renders on the audio thread. */
export class Player extends EventTarget {
  /** A player on `context`, connected to `destination` (the context's own by default). */
  static create(context: BaseAudioContext, destination?: AudioNode): Promise<Player>;
  readonly context: BaseAudioContext;
  readonly node: AudioWorkletNode;
  /** The play length in milliseconds, -1 without an input. */
  readonly lengthMs: number;
  /** Whether it is playing, as the audio thread last said. */
  readonly playing: boolean;
  /** Whether the input has played to its end. */
  readonly ended: boolean;
  /** Seconds of the input played. */
  readonly position: number;
  /** The play length in seconds, NaN without an input. */
  readonly duration: number;
  /** Opens an input (paused at its start); resolves to its play length in milliseconds. */
  open(bytes: Uint8Array | ArrayBuffer): Promise<number>;
  /** Starts or resumes (after the end, from the start); resumes a suspended context. */
  play(): Promise<void>;
  /** Holds the position. */
  pause(): void;
  /** Drops the input and disconnects the node. */
  close(): void;
  addEventListener<K extends keyof PlayerEventMap>(type: K, listener: (event: PlayerEventMap[K]) => void,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions): void;
}
