#!/bin/sh
# Rebuilds the small WAV fixtures in tests/data/ from files of the shared
# corpus (../shared/corpus/wav), with sox (Debian package sox; 14.4.2 was
# used). -D turns dithering off and -R makes every run give the same bytes,
# so a rerun overwrites each fixture with identical bytes.
#
#   wide_*       one 16-bit mono clip (0.04 s of sox_s16_mono_22050.wav) and
#                the same samples as 24-bit and 32-bit integers and 32-bit
#                floats, plain and WAVE_FORMAT_EXTENSIBLE; one 16-bit stereo
#                clip (0.02 s of sox_s16_stereo_44100.wav) as 32-bit
#                extensible. Every sample converts back exactly.
#   imelody/     gammu's iMelody renders of corpus RTTTL tunes (Debian package
#                gammu), those that keep every note and time of their source
#                (tests/data/imelody/README.md).
#   ima_*        IMA ADPCM made by sox from corpus clips, mono and stereo,
#                with sox's own decoding of each as raw signed 16-bit
#                little-endian samples (ima_*.s16).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
corpus="$here/../shared/corpus/wav"
out="$here/tests/data"
mkdir -p "$out"
s() { sox -R -D "$@"; }

mono="$corpus/sox_s16_mono_22050.wav"
stereo="$corpus/sox_s16_stereo_44100.wav"
s "$mono" -t wavpcm -e signed-integer -b 16 "$out/wide_s16_mono.wav" trim 0 0.04
s "$out/wide_s16_mono.wav" -t wavpcm -e signed-integer -b 24 "$out/wide_s24_mono.wav"
s "$out/wide_s16_mono.wav" -t wavpcm -e signed-integer -b 32 "$out/wide_s32_mono.wav"
s "$out/wide_s16_mono.wav" -t wavpcm -e floating-point -b 32 "$out/wide_f32_mono.wav"
s "$out/wide_s16_mono.wav" -t wav -e signed-integer -b 24 "$out/wide_s24_mono_extensible.wav"
s "$out/wide_s16_mono.wav" -t wav -e floating-point -b 32 "$out/wide_f32_mono_extensible.wav"
s "$stereo" -t wavpcm -e signed-integer -b 16 "$out/wide_s16_stereo.wav" trim 0 0.02
s "$out/wide_s16_stereo.wav" -t wav -e signed-integer -b 32 "$out/wide_s32_stereo_extensible.wav"

# IMA ADPCM: the mono clip at sox's default block size (256 bytes at
# 22050 Hz), the stereo one at its default (2048 bytes at 44100 Hz), and the
# alsa clip whose last block is cut short by the end of the data.
s "$corpus/alsa_front_center.wav" -t wav -e ima-adpcm -c 1 -r 22050 "$out/ima_mono_22050.wav" trim 0 0.1
s "$corpus/sox_s16_stereo_44100.wav" -t wav -e ima-adpcm "$out/ima_stereo_44100.wav" trim 0 0.1
for f in ima_mono_22050 ima_stereo_44100; do
  s "$out/$f.wav" -t raw -e signed-integer -b 16 -L "$out/$f.s16"
done

# iMelody: gammu's renders of RTTTL tunes of the corpus.
mkdir -p "$out/imelody"
for tune in \
  0071 \
  90210 \
  90210a \
  aqua_cartoon_heroes_1 \
  atb \
  away \
  bon_jovi_its_my_life \
  brunei_national_anthem \
  canon \
  chris_mix \
  films_and_tv_jimll_fix_it \
  fly_on_the_wings_of_love \
  girlfromipane \
  gnokii_doc_example \
  godfather \
  heybaby \
  k3_oya_lele \
  kira_i_ll_be_your_angel \
  kira_i_will_be_your_angel \
  let_s_twist_again \
  lighthouse_family_lifted \
  loch_lomond \
  m_factor_mother \
  macgyver \
  members_of_mayday_10_in_1 \
  nokia_frog \
  noscub \
  perl_addams_family \
  perl_bleedingme \
  radio_activity \
  smurfen_theme_de_smurfen \
  sw_impe1 \
  undertc \
  usher_caught_up \
; do
  gammu copyringtone "$here/../shared/corpus/rtttl/$tune.rtttl" "$out/imelody/$tune.imy" >/dev/null 2>&1
done
