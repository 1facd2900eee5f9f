// The cloud address for this page, when the server that serves it names one: the run command
// and the desktop host answer this file with `globalThis.TAVIMOR_CLOUD_API_URL = "…";`. Served
// as it stands, it names none and the page uses the address it was built with.
