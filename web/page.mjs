// The player page: an input from a file, a drop or pasted RTTTL text; a
// player on an AudioWorklet; and "Download WAV" with the command line's bytes.
import { Player, render } from './orb.mjs';

const $ = (id) => document.getElementById(id);
const ui = {
  file: $('file'), source: $('source'), rtttl: $('rtttl'), useText: $('use-text'), name: $('name'),
  play: $('play'), seek: $('seek'), time: $('time'), download: $('download'), hint: $('hint'), status: $('status'),
};

let input = null;    // {name, bytes} of the open input
let wav = null;      // its rendered WAV, once asked for
let player = null;
let context = null;

function say(text, error = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle('error', error);
}

function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function showPosition() {
  const duration = player?.duration ?? 0;
  const position = Math.min(player?.position ?? 0, duration || 0);
  ui.time.textContent = `${clock(position)} / ${clock(duration)}`;
  ui.time.dataset.position = (player?.position ?? 0).toFixed(3);
  ui.seek.value = duration > 0 ? position / duration : 0;
  ui.play.textContent = player?.playing ? 'Pause' : 'Play';
}

// The browser holds sound back until the page has had a gesture.
function showHint() {
  ui.hint.hidden = context === null || context.state === 'running';
}

async function startAudio() {
  if (player !== null) return player;
  if (typeof AudioWorkletNode === 'undefined') throw new Error('this page cannot play here: the browser offers no AudioWorklet (it needs https or localhost)');
  // The engine's own rate: no resampling. A browser that cannot open the
  // output at 48000 Hz makes its own context rate, and the worklet resamples.
  try {
    context = new AudioContext({ sampleRate: 48000, latencyHint: 'playback' });
  } catch {
    context = new AudioContext({ latencyHint: 'playback' });
  }
  context.onstatechange = showHint;
  player = await Player.create(context);
  player.addEventListener('position', showPosition);
  player.addEventListener('ended', () => { showPosition(); say('Ended.'); });
  player.addEventListener('error', (event) => say(event.detail.message, true));
  showHint();
  return player;
}

async function openInput(name, bytes) {
  input = { name, bytes };
  wav = null;
  ui.name.textContent = name;
  ui.download.disabled = false;
  ui.play.disabled = true;
  say('');
  try {
    const p = await startAudio();
    const lengthMs = await p.open(bytes);
    ui.play.disabled = false;
    showPosition();
    say(`Play length ${(lengthMs / 1000).toFixed(3)} s.`);
  } catch (e) {
    say(e.message, true);
  }
}

async function openFile(file) {
  if (file) openInput(file.name, new Uint8Array(await file.arrayBuffer()));
}

ui.file.addEventListener('change', () => openFile(ui.file.files[0]));
ui.useText.addEventListener('click', () => {
  // The text as it is, so that it renders as the same text in a file would.
  const text = ui.rtttl.value;
  if (text.trim() === '') return say('Paste an RTTTL tune first.', true);
  const name = text.split(':')[0].trim().replace(/[^\w -]+/g, '') || 'tune';
  openInput(`${name}.rtttl`, new TextEncoder().encode(text));
});
ui.source.addEventListener('dragover', (event) => {
  event.preventDefault();
  ui.source.classList.add('over');
});
ui.source.addEventListener('dragleave', () => ui.source.classList.remove('over'));
ui.source.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.source.classList.remove('over');
  openFile(event.dataTransfer.files[0]);
});

ui.play.addEventListener('click', () => {
  if (player === null) return;
  if (player.playing) player.pause();
  else player.play().then(showHint);
});

// Any first gesture lets the audio start.
const resume = () => context?.state === 'suspended' && context.resume().then(showHint);
document.addEventListener('pointerdown', resume);
document.addEventListener('keydown', resume);

ui.download.addEventListener('click', async () => {
  if (input === null) return;
  const { name, bytes } = input;
  try {
    if (wav === null) {
      say('Rendering…');
      wav = (await render(bytes)).wav;
    }
    if (input?.bytes !== bytes) return;  // another input came meanwhile
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
    const dot = name.lastIndexOf('.');
    link.download = `${dot > 0 ? name.slice(0, dot) : name}.wav`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    say(`${link.download}: ${wav.length} bytes.`);
  } catch (e) {
    say(e.message, true);
  }
});

document.documentElement.dataset.ready = '';
