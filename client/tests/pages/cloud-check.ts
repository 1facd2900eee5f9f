// Check-only module, bundled by the browser check and served beside the built page (never
// shipped): hands the check the page's cloud API client.
import { apiClient } from '../../lib/api/client';
import { setToken } from '../../lib/api/token';

Object.assign(globalThis, { __cloudCheck: { apiClient, setToken } });
