// Transient messages: at most four at a time, equal ones not repeated.

export type ToastKind = 'info' | 'success' | 'error';

export interface ToastAction {
  label: string;
  run: () => void;
  primary?: boolean;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
  detail?: string;
  actions?: ToastAction[];
  warning?: string;
}

export type ToastInput = Omit<Toast, 'id'>;

export const TOAST_MS = { info: 5000, success: 5000, error: 7000, nudge: 10000 } as const;

export class Toasts {
  items = $state<Toast[]>([]);
  #next = 1;
  #timers = new Map<number, ReturnType<typeof setTimeout>>();

  info(text: string, detail?: string): void {
    this.push('info', text, detail, TOAST_MS.info);
  }

  success(text: string, detail?: string): void {
    this.push('success', text, detail, TOAST_MS.success);
  }

  error(text: string, detail?: string): void {
    this.push('error', text, detail, TOAST_MS.error);
  }

  push(kind: ToastKind, text: string, detail?: string, timeoutMs: number = TOAST_MS.info): void {
    if (this.items.some((t) => t.kind === kind && t.text === text)) return;
    this.#add({ kind, text, ...(detail !== undefined ? { detail } : {}) }, timeoutMs);
  }

  show(toast: ToastInput, timeoutMs?: number): number {
    for (const t of this.items.filter((t) => t.text === toast.text && t.detail === toast.detail)) this.dismiss(t.id);
    return this.#add(toast, timeoutMs);
  }

  dismiss(id: number): void {
    const timer = this.#timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.#timers.delete(id);
    this.items = this.items.filter((t) => t.id !== id);
  }

  #add(toast: ToastInput, timeoutMs?: number): number {
    const id = this.#next++;
    for (const old of this.items.slice(0, Math.max(0, this.items.length - 3))) this.dismiss(old.id);
    this.items = [...this.items, { ...toast, id }];
    if (timeoutMs !== undefined) this.#timers.set(id, setTimeout(() => this.dismiss(id), timeoutMs));
    return id;
  }
}
