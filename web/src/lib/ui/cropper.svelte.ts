// The page's one crop dialog: callers hand over a chosen image and get the file to upload.

import { toasts } from '../state/stores';
import { texts } from '../texts';
import type { CropKind } from './crop';

export interface CropRequest {
  kind: CropKind;
  file: Blob;
  resolve: (file: File | Blob | null) => void;
}

class Cropper {
  current = $state<CropRequest | null>(null);

  // A GIF goes up as it is (so it keeps moving); anything else through the dialog.
  // Null when the user cancels or the image cannot be read.
  crop(kind: CropKind, file: Blob): Promise<File | Blob | null> {
    if (file.type === 'image/gif') {
      toasts.info(texts.crop.gifAsIs, texts.crop.gifAsIsDetail);
      return Promise.resolve(file);
    }
    this.current?.resolve(null);
    return new Promise((resolve) => {
      this.current = {
        kind, file,
        resolve: (f) => {
          this.current = null;
          resolve(f);
        },
      };
    });
  }
}

export const cropper = new Cropper();
