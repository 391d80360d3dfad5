// orb for the browser and node: render to WAV bytes, and play on an AudioWorklet.
import type { OrbError, RenderResult, TextEvent } from './orb_engine.js';

export { BATCH_FRAMES, CHANNELS, Engine, OrbError, RESULT, SAMPLE_RATE, STREAM } from './orb_engine.js';
export type { RenderResult, TextEvent } from './orb_engine.js';

export interface RenderOptions {
  /** Render in a worker (the default in a page) or where called (the default elsewhere). */
  worker?: boolean;
}

/**
 * Renders a MIDI file, RTTTL or OTA ring tone or WAV file to a 16-bit stereo
 * 48 kHz WAV file with the command line's bytes. Rejects with OrbError.
 */
export function render(bytes: Uint8Array | ArrayBuffer, options?: RenderOptions): Promise<RenderResult>;

export interface AudioMixerEventMap {
  level: Event;
  error: CustomEvent<OrbError>;
}

/**
 * One engine on an AudioWorkletNode: up to four streams (players and live
 * inputs) mixed into its output, rendered on the audio thread.
 */
export class AudioMixer extends EventTarget {
  /** A mixer on `context`, connected to `destination` (the context's own by default). */
  static create(context: BaseAudioContext, destination?: AudioNode): Promise<AudioMixer>;
  readonly context: BaseAudioContext;
  readonly node: AudioWorkletNode;
  /** The output's largest sample (0 to 1) over the last 20 ms, as the audio thread last said. */
  readonly peak: number;
  /** A player of this mixer, without an input yet. */
  createPlayer(): Player;
  /** A live MIDI input of this mixer; rejects with OrbError when four streams are open. */
  createLive(): Promise<LiveInput>;
  /** Master volume 0 to 100 (90 at first), on a 1 dB curve. */
  setVolume(level: number): Promise<void>;
  /** Disconnects the node; its streams end with it. */
  close(): void;
  addEventListener<K extends keyof AudioMixerEventMap>(type: K, listener: (event: AudioMixerEventMap[K]) => void,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions): void;
}

export interface PlayerEventMap {
  opened: Event;
  position: Event;
  text: CustomEvent<TextEvent>;
  ended: Event;
  error: CustomEvent<OrbError>;
}

/** A player: one input, a stream of an AudioMixer. Its commands resolve once the audio thread has done them. */
export class Player extends EventTarget {
  /** A player on a mixer of its own, on `context`, connected to `destination` (the context's own by default). */
  static create(context: BaseAudioContext, destination?: AudioNode): Promise<Player>;
  readonly mixer: AudioMixer;
  readonly context: BaseAudioContext;
  readonly node: AudioWorkletNode;
  /** The play length in milliseconds, -1 without an input. */
  readonly lengthMs: number;
  /** The time in the input played, in ms, as the audio thread last said. */
  readonly positionMs: number;
  /** Whether it is playing, as the audio thread last said. */
  readonly playing: boolean;
  /** Whether the input has played to its end. */
  readonly ended: boolean;
  /** Seconds of the input played. */
  readonly position: number;
  /** The play length in seconds, NaN without an input. */
  readonly duration: number;
  /** The input's title, author and copyright ("" where it has none). */
  readonly metadata: { title: string; author: string; copyright: string };
  readonly title: string;
  readonly author: string;
  readonly copyright: string;
  /** Opens an input (paused at its start), replacing any; resolves to its play length in milliseconds. */
  open(bytes: Uint8Array | ArrayBuffer): Promise<number>;
  /** Starts or resumes (after the end, from the start); resumes a suspended context. */
  play(): Promise<void>;
  /** Holds the position. */
  pause(): Promise<void>;
  /** Moves to `ms` in the input (0 to lengthMs), playing on or staying paused. */
  seek(ms: number): Promise<void>;
  /** Plays `count` more times after the first, -1 without end (0 at first). */
  setLoop(count: number): Promise<void>;
  /** Speed in percent, 10 to 1000 (100 at first), at the same pitch; MIDI files and ring tones only. */
  setTempo(percent: number): Promise<void>;
  /** Volume 0 to 100 (100 at first), on a 1 dB curve. */
  setVolume(level: number): Promise<void>;
  /** Closes the stream (and the mixer, when Player.create made it). */
  close(): void;
  addEventListener<K extends keyof PlayerEventMap>(type: K, listener: (event: PlayerEventMap[K]) => void,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions): void;
}

/** A live MIDI input: a stream of an AudioMixer that plays messages from the next 256-frame buffer on. */
export class LiveInput extends EventTarget {
  readonly mixer: AudioMixer;
  /** Raw MIDI bytes: whole or partial messages, running status allowed. */
  send(bytes: ArrayLike<number>): void;
  noteOn(channel: number, key: number, velocity?: number): void;
  noteOff(channel: number, key: number): void;
  programChange(channel: number, program: number): void;
  /**
   * Passes the channel messages of every Web MIDI input, those connected
   * later too, to this input; resolves to the number of inputs now, 0 without
   * an error where the browser has no Web MIDI or the user refuses it.
   */
  connectMidiInputs(): Promise<number>;
  /** Closes the stream and lets go of the Web MIDI inputs. */
  close(): void;
}
