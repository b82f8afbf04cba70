// A virtual list over @tanstack/virtual-core with the page's reactivity: `items` and
// `total` follow the list; `measure` is the action that each rendered entry uses.

import {
  Virtualizer, elementScroll, observeElementOffset, observeElementRect, type VirtualItem, type VirtualizerOptions,
} from '@tanstack/virtual-core';

export type ListOptions = Omit<
  Partial<VirtualizerOptions<HTMLElement, HTMLElement, string>>,
  'getScrollElement' | 'scrollToFn' | 'observeElementRect' | 'observeElementOffset' | 'onChange'
> & { count: number; estimateSize: (i: number) => number; getItemKey: (i: number) => string };

export class VirtualList {
  items = $state.raw<VirtualItem<string>[]>([]);
  total = $state(0);
  offset = $state(0);
  readonly v: Virtualizer<HTMLElement, HTMLElement, string>;
  #element: HTMLElement | null = null;
  #onScroll: (() => void) | null = null;

  constructor(options: ListOptions, onScroll?: () => void) {
    this.#onScroll = onScroll ?? null;
    this.v = new Virtualizer<HTMLElement, HTMLElement, string>(this.#full(options));
  }

  #full(options: ListOptions): VirtualizerOptions<HTMLElement, HTMLElement, string> {
    return {
      ...options,
      getScrollElement: () => this.#element,
      scrollToFn: elementScroll,
      observeElementRect,
      observeElementOffset,
      onChange: () => this.#refresh(),
      // Sizes come from the resize observer; a row just added counts with its last known
      // size (or the estimate) until then, instead of forcing a layout per row.
      measureElement: (element, entry, instance) => {
        const box = entry?.borderBoxSize?.[0];
        if (box) return Math.round(box.blockSize);
        const index = instance.indexFromElement(element);
        return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? instance.options.estimateSize(index);
      },
    };
  }

  #refresh(): void {
    this.items = this.v.getVirtualItems();
    this.total = this.v.getTotalSize();
    const offset = this.v.scrollOffset ?? 0;
    if (offset !== this.offset) {
      this.offset = offset;
    }
    this.#onScroll?.();
  }

  // Before the page renders: the new entries and their estimates.
  update(options: ListOptions): void {
    this.v.setOptions(this.#full(options));
    this.#refresh();
  }

  // After the page rendered them: scroll corrections (anchoring) need the new heights.
  commit(): void {
    this.v._willUpdate();
    this.#refresh();
  }

  mount(element: HTMLElement): () => void {
    this.#element = element;
    const stop = this.v._didMount();
    this.v._willUpdate();
    this.#refresh();
    return () => {
      stop();
      this.#element = null;
    };
  }

  // Svelte action: `use:list.measure={index}`.
  measure = (node: HTMLElement, _index: number) => {
    this.v.measureElement(node);
    return {
      update: () => this.v.measureElement(node),
      destroy: () => {},
    };
  };
}
