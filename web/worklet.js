// The audio thread's side of the page's sound: plays the 16-bit frames the program sends through
// the port, in order, and tells the page how many it has played by which frame of the context,
// and how often it found too little queued. When nothing is queued it plays silence.
class Q71Output extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.channels = options.processorOptions.channels;
    this.queue = [];     // Int16Array pieces, interleaved
    this.offset = 0;     // samples of queue[0] already played
    this.played = 0;     // frames played since the start
    this.starved = 0;    // render quanta that found too little queued
    this.sinceReport = 0;
    this.port.onmessage = (e) => {
      if (e.data === 'clear') {
        this.queue = [];
        this.offset = 0;
      } else {
        this.queue.push(e.data);
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : null;
    const n = left.length;
    const ch = this.channels;
    let i = 0;
    while (i < n && this.queue.length) {
      const piece = this.queue[0];
      while (i < n && this.offset < piece.length) {
        const l = piece[this.offset] / 32768;
        const r = ch === 2 ? piece[this.offset + 1] / 32768 : l;
        left[i] = l;
        if (right) right[i] = r;
        this.offset += ch;
        ++i;
      }
      if (this.offset >= piece.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    if (i < n && this.played > 0) ++this.starved;  // ran dry once playing: a gap in the sound
    this.played += i;
    this.sinceReport += n;
    if (this.sinceReport >= 2048) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, frame: currentFrame + n, starved: this.starved });
    }
    return true;
  }
}

registerProcessor('q71-output', Q71Output);
