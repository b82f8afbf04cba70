// Arrow-key movement in a row of radio buttons: wraps, skips what cannot be chosen.

export interface ChoiceState {
  disabled?: boolean;
  locked?: boolean;
}

export function stepChoice(options: readonly ChoiceState[], from: number, step: 1 | -1): number {
  const n = options.length;
  for (let k = 1; k <= n; k++) {
    const i = (((from + step * k) % n) + n) % n;
    if (!options[i].disabled && !options[i].locked) return i;
  }
  return from;
}
