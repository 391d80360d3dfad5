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
}>;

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
