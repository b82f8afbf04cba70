// The page's one confirm dialog; the request lives in the ui store.

import { ui } from '../state/stores';

export interface ConfirmAsk {
  title: string;
  body: string;
  confirmLabel: string;
  danger?: boolean;
}

export const confirm = {
  get current() {
    return ui.confirmRequest;
  },
  ask(r: ConfirmAsk): Promise<boolean> {
    return ui.confirm(r.title, r.body, r.confirmLabel, r.danger ?? false);
  },
  answer(value: boolean): void {
    ui.confirmRequest?.resolve(value);
  },
};
