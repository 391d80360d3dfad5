// Small inputs made for the tests, byte by byte.

// A MIDI file of one track at 120 beats per minute and 480 ticks per beat
// (a beat is 500 ms): a title, a copyright, three lyrics (the second in
// UTF-8 and starting a karaoke line, the third in Latin-1) at 0, 500 and
// 1000 ms, a text event at 1500 ms, and a note under them.
export function lyricsFile() {
  // A delta time of 480 ticks takes two bytes: 0x83 0x60.
  const meta = (delta, type, bytes) => [...delta, 0xff, type, bytes.length, ...bytes];
  const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
  const events = [
    ...meta([0], 0x03, ascii('Little Song')),
    ...meta([0], 0x02, ascii('(c) nobody')),
    ...meta([0], 0x05, ascii('One ')),
    0, 0x90, 60, 100,
    ...meta([0x83, 0x60], 0x05, [...new TextEncoder().encode('/Zwölf ')]),
    ...meta([0x83, 0x60], 0x05, [0x63, 0x61, 0x66, 0xe9, 0x20]),  // "café " in Latin-1
    ...meta([0x83, 0x60], 0x01, ascii('end')),
    0, 0x80, 60, 0,
    ...meta([0], 0x2f, []),
  ];
  const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0];
  const length = [24, 16, 8, 0].map((shift) => (events.length >>> shift) & 0xff);
  return new Uint8Array([...header, 0x4d, 0x54, 0x72, 0x6b, ...length, ...events]);
}
