// What an AudioWorkletGlobalScope offers the player's processor, in node:
// the processor's class, constructed with a port whose messages are kept.
//   const processor = await workletProcessor(48000);
//   processor.send({type: 'open', ...}); processor.process([], outputs);
//   processor.messages → what it posted
let Processor = null;

export async function workletProcessor(rate = 48000) {
  globalThis.sampleRate = rate;
  if (Processor === null) {
    globalThis.AudioWorkletProcessor = class {
      constructor() {
        this.messages = [];
        this.port = { postMessage: (message) => this.messages.push(message), onmessage: null };
      }

      send(message) {
        this.port.onmessage({ data: message });
      }
    };
    globalThis.registerProcessor = (name, processor) => { Processor = processor; };
    await import('../orb_worklet.mjs');
  }
  return new Processor();
}
