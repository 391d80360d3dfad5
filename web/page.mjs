// The player page: an input from a file, a drop or pasted RTTTL text, played
// on an AudioWorklet with seek, loop, tempo and volume, its title and lyrics
// shown as it plays; a keyboard (on screen, typed, or Web MIDI) that plays a
// program live in the same engine; and "Download WAV" with the command line's
// bytes.
import { AudioMixer, render } from './orb.mjs';

const $ = (id) => document.getElementById(id);
const ui = {
  file: $('file'), source: $('source'), rtttl: $('rtttl'), useText: $('use-text'), name: $('name'), about: $('about'),
  play: $('play'), seek: $('seek'), time: $('time'), loop: $('loop'), tempo: $('tempo'), tempoValue: $('tempo-value'),
  volume: $('volume'), lyrics: $('lyrics'), lyricBefore: $('lyric-before'), lyricNow: $('lyric-now'), download: $('download'),
  hint: $('hint'), status: $('status'), program: $('program'), midi: $('midi'), midiStatus: $('midi-status'),
  level: $('level'), keyboard: $('keyboard'),
};

// The General MIDI programs, for the keyboard's choice.
const PROGRAMS = ('Acoustic Grand Piano,Bright Acoustic Piano,Electric Grand Piano,Honky-tonk Piano,Electric Piano 1,' +
  'Electric Piano 2,Harpsichord,Clavinet,Celesta,Glockenspiel,Music Box,Vibraphone,Marimba,Xylophone,Tubular Bells,' +
  'Dulcimer,Drawbar Organ,Percussive Organ,Rock Organ,Church Organ,Reed Organ,Accordion,Harmonica,Tango Accordion,' +
  'Nylon Guitar,Steel Guitar,Jazz Guitar,Clean Guitar,Muted Guitar,Overdriven Guitar,Distortion Guitar,' +
  'Guitar Harmonics,Acoustic Bass,Fingered Bass,Picked Bass,Fretless Bass,Slap Bass 1,Slap Bass 2,Synth Bass 1,' +
  'Synth Bass 2,Violin,Viola,Cello,Contrabass,Tremolo Strings,Pizzicato Strings,Orchestral Harp,Timpani,' +
  'String Ensemble 1,String Ensemble 2,Synth Strings 1,Synth Strings 2,Choir Aahs,Voice Oohs,Synth Voice,' +
  'Orchestra Hit,Trumpet,Trombone,Tuba,Muted Trumpet,French Horn,Brass Section,Synth Brass 1,Synth Brass 2,' +
  'Soprano Sax,Alto Sax,Tenor Sax,Baritone Sax,Oboe,English Horn,Bassoon,Clarinet,Piccolo,Flute,Recorder,Pan Flute,' +
  'Blown Bottle,Shakuhachi,Whistle,Ocarina,Square Lead,Sawtooth Lead,Calliope Lead,Chiff Lead,Charang Lead,' +
  'Voice Lead,Fifths Lead,Bass and Lead,New Age Pad,Warm Pad,Polysynth Pad,Choir Pad,Bowed Pad,Metallic Pad,Halo Pad,' +
  'Sweep Pad,Rain,Soundtrack,Crystal,Atmosphere,Brightness,Goblins,Echoes,Sci-fi,Sitar,Banjo,Shamisen,Koto,Kalimba,' +
  'Bagpipe,Fiddle,Shanai,Tinkle Bell,Agogo,Steel Drums,Woodblock,Taiko Drum,Melodic Tom,Synth Drum,Reverse Cymbal,' +
  'Guitar Fret Noise,Breath Noise,Seashore,Bird Tweet,Telephone Ring,Helicopter,Applause,Gunshot').split(',');
const DRUM_CHANNEL = 9;
const FIRST_KEY = 60;  // the on-screen keys: two octaves from middle C
const TYPED_KEYS = 'awsedftgyhujk';  // a piano's white and black keys on a computer's keyboard, from C

let input = null;    // {name, bytes} of the open input
let wav = null;      // its rendered WAV, once asked for
let context = null;
let mixer = null;
let player = null;
let live = null;
let seeking = false;  // while the seek bar is held, the position does not move it

function say(text, error = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle('error', error);
}

const failed = (e) => say(e.message, true);

function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function showPosition() {
  const duration = player?.duration || 0;
  const position = Math.min(player?.position ?? 0, duration);
  ui.time.textContent = `${clock(position)} / ${clock(duration)}`;
  ui.time.dataset.position = (player?.position ?? 0).toFixed(3);
  if (!seeking) ui.seek.value = duration > 0 ? position / duration : 0;
  ui.play.textContent = player?.playing ? 'Pause' : 'Play';
}

// The browser holds sound back until the page has had a gesture.
function showHint() {
  ui.hint.hidden = context === null || context.state === 'running';
}

// Karaoke lyrics: a "/" or "\" before a syllable, or a line break, starts a
// new line; texts starting with "@" are a karaoke file's headers.
const lyrics = { before: '', now: '' };
function showLyric(text) {
  if (text.startsWith('@')) return;
  for (const [i, part] of text.split(/\r\n|\r|\n/).entries()) {
    const newLine = i > 0 || /^[/\\]/.test(part);
    if (newLine && lyrics.now !== '') {
      lyrics.before = lyrics.now;
      lyrics.now = '';
    }
    lyrics.now += part.replace(/^[/\\]/, '');
  }
  ui.lyrics.hidden = lyrics.before === '' && lyrics.now === '';
  ui.lyricBefore.textContent = lyrics.before;
  ui.lyricNow.textContent = lyrics.now;
}
function clearLyrics() {
  lyrics.before = lyrics.now = '';
  showLyric('');
}

async function startAudio() {
  if (mixer !== null) return;
  if (typeof AudioWorkletNode === 'undefined') throw new Error('this page cannot play here: the browser offers no AudioWorklet (it needs https or localhost)');
  // The engine's own rate: no resampling. A browser that cannot open the
  // output at 48000 Hz makes its own context rate, and the worklet resamples.
  try {
    context = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
  } catch {
    context = new AudioContext({ latencyHint: 'interactive' });
  }
  context.onstatechange = showHint;
  mixer = await AudioMixer.create(context);
  // The meter shows the last 60 dB below full scale.
  mixer.addEventListener('level', () => {
    ui.level.value = mixer.peak > 0 ? Math.max(0.001, 1 + Math.log10(mixer.peak) / 3) : 0;
  });
  mixer.addEventListener('error', (event) => failed(event.detail));
  player = mixer.createPlayer();
  player.addEventListener('position', showPosition);
  player.addEventListener('text', (event) => showLyric(event.detail.text));
  player.addEventListener('ended', () => { showPosition(); say('Ended.'); });
  player.addEventListener('error', (event) => failed(event.detail));
  showHint();
}

async function startLive() {
  await startAudio();
  if (live === null) {
    live = await mixer.createLive();
    chooseProgram();
  }
  if (context.state !== 'running') context.resume().then(showHint);
  return live;
}

// The chosen program on every channel but the drums', so that a MIDI
// keyboard on any channel plays it too.
function chooseProgram() {
  for (let channel = 0; channel < 16; ++channel) {
    if (channel !== DRUM_CHANNEL) live?.programChange(channel, Number(ui.program.value));
  }
}

// The controls' settings hold for every input opened.
function applyControls() {
  const isWav = input !== null && String.fromCharCode(...input.bytes.subarray(0, 4)) === 'RIFF';
  ui.tempo.disabled = isWav;  // a sample's speed cannot change without its pitch
  return Promise.all([
    player.setLoop(ui.loop.checked ? -1 : 0),
    player.setVolume(Number(ui.volume.value)),
    isWav ? null : player.setTempo(Number(ui.tempo.value)),
  ]);
}

async function openInput(name, bytes) {
  input = { name, bytes };
  wav = null;
  ui.name.textContent = name;
  ui.about.textContent = '';
  ui.download.disabled = false;
  ui.play.disabled = ui.seek.disabled = true;
  clearLyrics();
  say('');
  try {
    await startAudio();
    const lengthMs = await player.open(bytes);
    if (input?.bytes !== bytes) return;  // another input came meanwhile
    await applyControls();
    const { title, author, copyright } = player.metadata;
    if (title) ui.name.textContent = `${title} (${name})`;
    ui.about.textContent = [author, copyright].filter(Boolean).join(' · ');
    ui.play.disabled = ui.seek.disabled = false;
    showPosition();
    say(`Play length ${(lengthMs / 1000).toFixed(3)} s.`);
  } catch (e) {
    failed(e);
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
  say('');
  if (player.playing) player.pause().catch(failed);
  else player.play().then(showHint, failed);
});
ui.seek.addEventListener('input', () => {
  seeking = true;
  ui.time.textContent = `${clock(ui.seek.value * player.duration)} / ${clock(player.duration)}`;
});
ui.seek.addEventListener('change', () => {
  seeking = false;
  clearLyrics();
  player.seek(Math.min(Number(ui.seek.value) * player.lengthMs, player.lengthMs)).catch(failed);
});
ui.loop.addEventListener('change', () => player?.setLoop(ui.loop.checked ? -1 : 0).catch(failed));
ui.tempo.addEventListener('input', () => {
  ui.tempoValue.textContent = `${ui.tempo.value}%`;
  player?.setTempo(Number(ui.tempo.value)).catch(failed);
});
ui.volume.addEventListener('input', () => player?.setVolume(Number(ui.volume.value)).catch(failed));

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
    failed(e);
  }
});

// The keyboard: two octaves of keys, played with a pointer or typed.
PROGRAMS.forEach((program, i) => ui.program.add(new Option(`${i + 1} ${program}`, String(i))));
ui.program.addEventListener('change', chooseProgram);
const keys = new Map();  // MIDI key → its element
for (let key = FIRST_KEY; key < FIRST_KEY + 25; ++key) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = [1, 3, 6, 8, 10].includes(key % 12) ? 'key black' : 'key white';
  element.dataset.key = key;
  element.setAttribute('aria-label', `key ${key}`);
  keys.set(key, element);
  ui.keyboard.append(element);
}
const sounding = new Set();
async function press(key) {
  if (sounding.has(key)) return;
  sounding.add(key);
  keys.get(key)?.classList.add('down');
  try {
    (await startLive()).noteOn(0, key, 100);
  } catch (e) {
    failed(e);
  }
}
function release(key) {
  if (!sounding.delete(key)) return;
  keys.get(key)?.classList.remove('down');
  live?.noteOff(0, key);
}
ui.keyboard.addEventListener('pointerdown', (event) => {
  const key = Number(event.target.dataset.key);
  if (!key) return;
  event.preventDefault();
  ui.keyboard.setPointerCapture?.(event.pointerId);
  ui.keyboard.dataset.pointer = key;
  press(key);
});
for (const type of ['pointerup', 'pointercancel']) {
  ui.keyboard.addEventListener(type, () => {
    release(Number(ui.keyboard.dataset.pointer));
    delete ui.keyboard.dataset.pointer;
  });
}
const typedKey = (event) => {
  const at = TYPED_KEYS.indexOf(event.key.toLowerCase());
  const typing = event.target.closest?.('textarea, input, select');
  return at < 0 || typing || event.ctrlKey || event.metaKey || event.altKey ? null : FIRST_KEY + at;
};
document.addEventListener('keydown', (event) => {
  const key = typedKey(event);
  if (key !== null && !event.repeat) press(key);
});
document.addEventListener('keyup', (event) => {
  const key = typedKey(event);
  if (key !== null) release(key);
});

// Web MIDI input, where the browser has it.
if (typeof navigator.requestMIDIAccess !== 'function') {
  ui.midi.disabled = true;
  ui.midiStatus.textContent = 'This browser has no Web MIDI: play the keys above.';
}
ui.midi.addEventListener('click', async () => {
  try {
    const count = await (await startLive()).connectMidiInputs();
    ui.midiStatus.textContent = count > 0
      ? `MIDI input: ${count} device${count === 1 ? '' : 's'} play the chosen program.`
      : 'No MIDI input is connected, or the browser was not allowed to use it.';
  } catch (e) {
    failed(e);
  }
});

document.documentElement.dataset.ready = '';
