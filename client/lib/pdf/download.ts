// Handing a finished file to the user.

/** Saves the blob under `fileName` through a temporary link; answers its size in bytes. */
export function downloadBlob(blob: Blob, fileName: string): number {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
  return blob.size;
}
