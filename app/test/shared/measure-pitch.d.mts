export function measurePitch(
  samples: ArrayLike<number>,
  rate: number,
  options?: { from?: number; span?: number; fmin?: number; fmax?: number },
): number;
export function centsOff(hz: number, reference: number): number;
export function aperiodicLevel(samples: ArrayLike<number>, rate: number, hz: number, options?: { from?: number; span?: number }): number;
