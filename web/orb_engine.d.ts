// The engine's WebAssembly module, used synchronously (node, workers, the audio worklet).

/** Frames per second of every output. */
export const SAMPLE_RATE: 48000;
/** Interleaved channels of every output: left, right. */
export const CHANNELS: 2;
/** The command line's WAV files hold whole batches of this many frames. */
export const BATCH_FRAMES: 2048;

/** Result codes a caller may want to tell apart; every other failure is an OrbError too. */
export const RESULT: Readonly<{
  OK: 0;
  ERR_FAILURE: -1;
  ERR_OUT_OF_MEMORY: -3;
  ERR_FILE_READ: -25;
  ERR_UNRECOGNIZED_FORMAT: -15;
  ERR_FILE_FORMAT: -17;
  ERR_INVALID_STATE: -31;
  ERR_PARAMETER_RANGE: -13;
  ERR_STREAM_STOPPED: -24;
  ERR_TOO_MANY_STREAMS: -27;
  ERR_NOT_AVAILABLE: -29;
  ERR_QUEUE_FULL: -33;
}>;

/** Stream states; a negative state is the result code of the failure that stopped a stream. */
export const STREAM: Readonly<{ STOPPED: 0; PLAYING: 1; PAUSED: 2 }>;

/** A failure of the engine: an input it refuses, or a render that failed. */
export class OrbError extends Error {
  /** The engine's result code (negative). */
  readonly code: number;
  /** Its constant name, such as "ERR_UNRECOGNIZED_FORMAT". */
  readonly codeName: string;
  /** What it means, such as "the format is not recognised". */
  readonly text: string;
}

/** The compiled module, compiled once; it may be posted to a worker. */
export function engineModule(): WebAssembly.Module;

/** One instance of the module, with its own memory; any number of players live in it. */
export class Engine {
  constructor(module?: WebAssembly.Module, environment?: Record<string, string>);
  /** The engine's version, such as "3.6.10.14". */
  readonly version: string;
  /** A player of one input; throws OrbError when the input is refused. */
  open(bytes: Uint8Array | ArrayBuffer): Player;
  /** An engine mixing up to four streams, each steered while it plays; throws OrbError. */
  mixer(maxFrames?: number): Mixer;
}

/**
 * Up to four streams (inputs or live MIDI) mixed into one output. Time moves
 * only while it renders; changes take effect at the next buffer of 256 frames.
 */
export class Mixer {
  /** A stream of an input, playing from the next render; throws OrbError (ERR_TOO_MANY_STREAMS with four open). */
  open(bytes: Uint8Array | ArrayBuffer): Stream;
  /** A live MIDI stream, which plays the bytes posted to it. */
  openLive(): Stream;
  /**
   * Renders `count` frames (at most maxFrames, 2048 by default) of every
   * stream mixed: interleaved 16-bit samples, a view into the engine's memory
   * valid until the next call.
   */
  render(count?: number): Int16Array;
  /** Master volume 0 to 100 (90 at first), on a 1 dB curve. */
  setVolume(level: number): void;
  /** Closes every stream and releases the engine. */
  free(): void;
}

/** A lyric or text event of a MIDI file, met while it played. */
export interface TextEvent {
  /** Its time in the input, in ms, as positionMs counts. */
  timeMs: number;
  type: 'lyric' | 'text';
  /** UTF-8 where its bytes are valid UTF-8, otherwise Latin-1. */
  text: string;
}

/** One stream of a Mixer; every call throws OrbError on a failure. */
export class Stream {
  /** Whether it is a live MIDI stream. */
  readonly live: boolean;
  /** STREAM.PLAYING, PAUSED or STOPPED; negative: the result code of a failure while it played. */
  readonly state: number;
  /** The time in the input up to which its events have played, in ms. */
  readonly positionMs: number;
  /** The play length in ms, as the command line prints it; -1 for a live stream. */
  readonly lengthMs: number;
  /** The title, author and copyright the input carries ("" where none). */
  readonly metadata: { title: string; author: string; copyright: string };
  pause(): void;
  resume(): void;
  /** Moves to ms (0 to lengthMs), sounding on as a play up to there would; a stopped stream plays again. */
  seek(ms: number): void;
  /** Plays `count` more times after the first; -1 without end. */
  setLoop(count: number): void;
  /** 0 to 100 (100 at first). */
  setVolume(level: number): void;
  /** 10 to 1000 percent (100 at first), at the same pitch; not for WAV and live streams. */
  setTempo(percent: number): void;
  muteChannel(channel: number, muted: boolean): void;
  soloChannel(channel: number, soloed: boolean): void;
  /** The oldest lyric or text event not yet taken (the stream keeps the 16 latest), or null. */
  nextText(): TextEvent | null;
  /** Queues raw MIDI bytes for a live stream; false, queuing nothing, when the 4096-byte queue has no room for them. */
  post(bytes: ArrayLike<number>): boolean;
  noteOn(channel: number, key: number, velocity?: number): boolean;
  noteOff(channel: number, key: number): boolean;
  programChange(channel: number, program: number): boolean;
  /** Closes the stream; it must not be used again. */
  close(): void;
}

/** One input on its own engine. */
export class Player {
  /** The play length in milliseconds, as the command line prints it. */
  readonly lengthMs: number;
  /**
   * Renders up to `count` frames (at most 2048): interleaved 16-bit samples,
   * a view into the engine's memory valid until the next call. Empty once the
   * input has ended; throws OrbError on a failure.
   */
  render(count?: number): Int16Array;
  /** Releases the player; it must not be used again. */
  free(): void;
}

export interface RenderResult {
  /** The WAV file: the command line's bytes for the same input. */
  wav: Uint8Array;
  /** The play length in milliseconds. */
  lengthMs: number;
  /** Frames rendered, without the silent padding of the last batch. */
  frames: number;
}

/** Renders an input to the WAV file the command line writes for it; throws OrbError. */
export function renderWav(engine: Engine, bytes: Uint8Array | ArrayBuffer): RenderResult;
