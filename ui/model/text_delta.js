// Deltas between two texts: what turns a base text into another, as a list
// of steps over the base, read left to right:
//   a positive number n  — keep the next n characters of the base;
//   a negative number -n — leave out the next n characters of the base;
//   a string s           — put s here.
// Whatever of the base is left after the last step is kept. Characters are
// UTF-16 code units, as JavaScript counts them; a step never splits a pair
// of surrogates, so every string in a delta is well-formed text.
//
// encode finds a short delta: the common start and end first, then the lines
// between them (Myers' O(ND) diff, bounded), then the words of each changed
// run of lines, then the common start and end of each changed run of words,
// so a changed word costs about that word. compose
// chains two deltas without the texts, which is what keeps a save cheap: a
// delta against the text as last saved becomes one against the text now.
"use strict";

const TextDelta = {
  MAX_EDIT_PARTS: 1000, // past this many changed lines (or words) a run is replaced whole
  SEPARATORS: ["\n", " "], // lines, then words within a changed run of lines

  isHigh(code) { return code >= 0xd800 && code <= 0xdbff; },
  isLow(code) { return code >= 0xdc00 && code <= 0xdfff; },

  // Common start of a and b from `from` on, never ending between a surrogate pair.
  prefix(a, b, from, aEnd, bEnd) {
    let i = from;
    const end = Math.min(aEnd - from, bEnd - from) + from;
    while (i < end && a.charCodeAt(i) === b.charCodeAt(i)) i++;
    if (i > from && this.isHigh(a.charCodeAt(i - 1))) i--;
    return i - from;
  },

  // Common end of a[aStart, aEnd) and b[bStart, bEnd), never starting inside a pair.
  suffix(a, b, aStart, aEnd, bStart, bEnd) {
    let n = 0;
    const max = Math.min(aEnd - aStart, bEnd - bStart);
    while (n < max && a.charCodeAt(aEnd - 1 - n) === b.charCodeAt(bEnd - 1 - n)) n++;
    if (n > 0 && this.isLow(a.charCodeAt(aEnd - n))) n--;
    return n;
  },

  // The delta that turns `base` into `target`.
  encode(base, target) {
    const out = new DeltaWriter();
    const p = this.prefix(base, target, 0, base.length, target.length);
    const s = this.suffix(base, target, p, base.length, p, target.length);
    out.keep(p);
    this.middle(base, p, base.length - s, target, p, target.length - s, out);
    return out.done();
  },

  // base[b0, b1) becomes target[t0, t1): by lines where both have some,
  // then by words within each changed run of lines.
  middle(base, b0, b1, target, t0, t1, out, level = 0) {
    if (b0 === b1 || t0 === t1) {
      out.drop(b1 - b0);
      out.put(target.slice(t0, t1));
      return;
    }
    const sep = this.SEPARATORS[level];
    const script = sep === undefined ? null
      : this.diffParts(this.parts(base, b0, b1, sep), this.parts(target, t0, t1, sep));
    if (!script) {
      this.replace(base, b0, b1, target, t0, t1, out);
      return;
    }
    for (const [equal, ba, bz, ta, tz] of script) {
      if (equal) out.keep(bz - ba);
      else this.middle(base, ba, bz, target, ta, tz, out, level + 1);
    }
  },

  // A changed run: its common start and end kept, the rest replaced.
  replace(base, b0, b1, target, t0, t1, out) {
    const p = this.prefixIn(base, b0, b1, target, t0, t1);
    const q = this.suffix(base, target, b0 + p, b1, t0 + p, t1);
    out.keep(p);
    out.drop(b1 - b0 - p - q);
    out.put(target.slice(t0 + p, t1 - q));
    out.keep(q);
  },

  prefixIn(a, a0, a1, b, b0, b1) {
    let n = 0;
    const max = Math.min(a1 - a0, b1 - b0);
    while (n < max && a.charCodeAt(a0 + n) === b.charCodeAt(b0 + n)) n++;
    if (n > 0 && this.isHigh(a.charCodeAt(a0 + n - 1))) n--;
    return n;
  },

  // text[from, to) cut after each `sep`: the parts as numbers (equal parts,
  // equal numbers, within one diff) and where each starts.
  parts(text, from, to, sep) {
    const starts = [from];
    let at = from;
    while (at < to) {
      const end = text.indexOf(sep, at);
      at = end < 0 || end >= to ? to : end + 1;
      starts.push(at);
    }
    return { text, starts, count: starts.length - 1 };
  },

  // Myers' diff of two lists of parts: runs [equal, baseFrom, baseTo,
  // targetFrom, targetTo] in characters, or null when more than MAX_EDIT_PARTS
  // parts differ.
  diffParts(a, b) {
    const ids = new Map();
    const id = (p, i) => {
      const part = p.text.slice(p.starts[i], p.starts[i + 1]);
      let n = ids.get(part);
      if (n === undefined) ids.set(part, n = ids.size);
      return n;
    };
    const x = new Int32Array(a.count), y = new Int32Array(b.count);
    for (let i = 0; i < a.count; i++) x[i] = id(a, i);
    for (let j = 0; j < b.count; j++) y[j] = id(b, j);
    const n = x.length, m = y.length, max = Math.min(n + m, this.MAX_EDIT_PARTS);
    const off = max + 1;
    const v = new Int32Array(2 * max + 3);
    const trace = [];
    let found = -1;
    for (let d = 0; d <= max && found < 0; d++) {
      trace.push(v.slice(off - d - 1, off + d + 2));
      for (let k = -d; k <= d; k += 2) {
        let i = k === -d || (k !== d && v[off + k - 1] < v[off + k + 1]) ? v[off + k + 1] : v[off + k - 1] + 1;
        let j = i - k;
        while (i < n && j < m && x[i] === y[j]) { i++; j++; }
        v[off + k] = i;
        if (i >= n && j >= m) { found = d; break; }
      }
    }
    if (found < 0) return null;
    // Back through the trace, from the end: each step is one part equal ("="),
    // left out ("-") or put in ("+").
    const steps = [];
    let i = n, j = m;
    for (let d = found; d > 0; d--) {
      const t = trace[d]; // v as it was before step d: v[k] is t[k + d + 1]
      const at = (k) => t[k + d + 1];
      const k = i - j;
      const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
      const pk = down ? k + 1 : k - 1;
      const pi = at(pk), pj = pi - pk;
      while (i > pi + (down ? 0 : 1) && j > pj + (down ? 1 : 0)) { steps.push("="); i--; j--; }
      if (down) { steps.push("+"); j--; } else { steps.push("-"); i--; }
    }
    while (i > 0 && j > 0) { steps.push("="); i--; j--; }
    steps.reverse();
    const runs = [];
    i = 0; j = 0;
    for (const step of steps) {
      const equal = step === "=";
      let run = runs[runs.length - 1];
      if (!run || run[0] !== equal) runs.push(run = [equal, a.starts[i], a.starts[i], b.starts[j], b.starts[j]]);
      if (step !== "+") run[2] = a.starts[++i];
      if (step !== "-") run[4] = b.starts[++j];
    }
    return runs;
  },

  // The length of the base a delta needs at least, or -1 when it is no delta.
  needs(delta) {
    if (!Array.isArray(delta)) return -1;
    let n = 0;
    for (const step of delta) {
      if (typeof step === "string") continue;
      if (!Number.isSafeInteger(step) || step === 0) return -1;
      n += Math.abs(step);
    }
    return n;
  },

  // The text a delta makes of `base`, or null when it does not fit the base.
  apply(base, delta) {
    if (this.needs(delta) > base.length || this.needs(delta) < 0) return null;
    const parts = [];
    let at = 0;
    for (const step of delta) {
      if (typeof step === "string") parts.push(step);
      else if (step > 0) { parts.push(base.slice(at, at + step)); at += step; }
      else at -= step;
    }
    parts.push(base.slice(at));
    return parts.join("");
  },

  // One delta for `first` then `second`: first turns X (of length xLength)
  // into Y, second turns Y into Z; the result turns X into Z.
  compose(first, second, xLength) {
    const a = this.explicit(first, xLength);
    let yLength = 0;
    for (const step of a) yLength += typeof step === "string" ? step.length : Math.max(step, 0);
    const b = this.explicit(second, yLength);
    const out = new DeltaWriter();
    let ai = 0, used = 0; // the step of `a` and how much of it went
    const skipsOfA = () => {
      while (ai < a.length && typeof a[ai] === "number" && a[ai] < 0) out.drop(-a[ai++]);
    };
    // Takes n characters of Y from `a`: kept (true) or left out (false).
    const take = (n, keep) => {
      while (n > 0) {
        skipsOfA();
        const step = a[ai];
        const left = (typeof step === "string" ? step.length : step) - used;
        const k = Math.min(left, n);
        if (typeof step === "string") { if (keep) out.put(step.slice(used, used + k)); }
        else if (keep) out.keep(k);
        else out.drop(k);
        used += k;
        n -= k;
        if (used === (typeof step === "string" ? step.length : step)) { ai++; used = 0; }
      }
    };
    for (const step of b) {
      if (typeof step === "string") out.put(step);
      else take(Math.abs(step), step > 0);
    }
    skipsOfA();
    return out.done();
  },

  // A delta with the kept rest of its base written out.
  explicit(delta, baseLength) {
    const rest = baseLength - this.needs(delta);
    return rest > 0 ? delta.concat([rest]) : delta.slice();
  },

  // A short check of a text (53-bit cyrb53 folded to 36 bits), in base 36.
  check(text, seed) {
    let h1 = 0xdeadbeef ^ seed, h2 = 0x41c6ce57 ^ seed;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      h1 = Math.imul(h1 ^ c, 2654435761);
      h2 = Math.imul(h2 ^ c, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return ((h2 & 0xf) * 4294967296 + (h1 >>> 0)).toString(36);
  },
};

// Builds a delta step by step, joining steps of one kind; the kept rest at
// the end is left implicit.
class DeltaWriter {
  constructor() { this.steps = []; }
  keep(n) { if (n > 0) this.add(n, (s) => typeof s === "number" && s > 0); }
  drop(n) { if (n > 0) this.add(-n, (s) => typeof s === "number" && s < 0); }
  put(text) { if (text) this.add(text, (s) => typeof s === "string"); }
  add(step, same) {
    const last = this.steps.length - 1;
    if (last >= 0 && same(this.steps[last])) this.steps[last] = this.steps[last] + step;
    else this.steps.push(step);
  }
  done() {
    const steps = this.steps;
    if (steps.length && typeof steps[steps.length - 1] === "number" && steps[steps.length - 1] > 0) steps.pop();
    return steps;
  }
}

window.TextDelta = TextDelta;
