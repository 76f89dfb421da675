#!/bin/sh
# Listening aid for the music module: player info, a 44.1 kHz WAV, level figures (EBU R128
# loudness, range and true peak; sample peak and RMS) and a spectrogram of the whole song.
#   datagen/song_report.sh [MODULE] [OUTDIR]     (default: build/data/dj2.gdm, /tmp/song_report)
# Needs the Debian packages openmpt123, sox and ffmpeg.
set -eu
module=${1:-build/data/dj2.gdm}
out=${2:-/tmp/song_report}
mkdir -p "$out"
cp "$module" "$out/dj2.gdm"
openmpt123 --info "$out/dj2.gdm" | sed -n '/^Type/,$p'
openmpt123 --quiet --render --force --output-type wav --no-float --samplerate 44100 "$out/dj2.gdm"
ffmpeg -nostats -i "$out/dj2.gdm.wav" -af ebur128=peak=true -f null - 2>&1 |
  sed -n '/Summary/,$p' | grep -E ' I:| LRA:| Peak:' || true
sox "$out/dj2.gdm.wav" -n stats 2>&1 | grep -E 'Pk lev dB|RMS lev dB|Length s' || true
sox "$out/dj2.gdm.wav" -n remix 1,2 spectrogram -x 1800 -y 513 -z 90 -t "dj2.gdm" -o "$out/spectrogram.png"
echo "$out/dj2.gdm.wav"
echo "$out/spectrogram.png"
