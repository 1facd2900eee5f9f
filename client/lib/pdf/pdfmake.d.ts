// The PDF engine ships no types of its own; the page uses only what daily-close-pdf.ts names.
declare module 'pdfmake/build/pdfmake';
declare module 'pdfmake/build/standard-fonts/Helvetica';
