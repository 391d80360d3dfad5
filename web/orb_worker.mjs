// The page's render worker: renders inputs to WAV bytes off the page's thread.
// Each message is {id, bytes}; the answer is {id, wav, lengthMs, frames} (the
// WAV's buffer is transferred) or {id, error: {code, codeName, text}}.
import { Engine, renderWav } from './orb_engine.mjs';

let engine = null;

self.onmessage = ({ data: { id, bytes } }) => {
  try {
    engine ??= new Engine();
    const { wav, lengthMs, frames } = renderWav(engine, bytes);
    self.postMessage({ id, wav, lengthMs, frames }, [wav.buffer]);
  } catch (e) {
    if (e?.name !== 'OrbError') throw e;
    self.postMessage({ id, error: { code: e.code, codeName: e.codeName, text: e.text } });
  }
};
