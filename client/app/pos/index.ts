export { POSSystem } from './POSSystem';
