// Composer drafts per channel, kept for the page's lifetime.
export const drafts = new Map<string, string>();
