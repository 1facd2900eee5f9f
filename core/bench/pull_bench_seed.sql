-- A store of 100,000 rows for the pull benchmarks (native and WebAssembly): 40,000 products,
-- 40,000 batches, 20,000 movements, and 1,000 queued product updates.
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39999)
INSERT INTO products (id, name, selling_price, store_id, updated_at, _synced) SELECT 'p' || i, 'Product ' || i, 100, 'store-bench', '2026-01-01T00:00:00.000Z', 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39999)
INSERT INTO stock_batches (id, product_id, batch_number, quantity, cost_price, store_id, updated_at, _synced) SELECT 'b' || i, 'p' || i, 'B' || i, 0, 50, 'store-bench', '2026-01-01T00:00:00.000Z', 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)
INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, store_id, created_at, _synced) SELECT 'm' || i, 'b' || i, 'p' || i, 'purchase', 5, 'store-bench', '2026-01-01T00:00:00.000Z', 1 FROM n;
UPDATE stock_batches SET quantity = 5 WHERE rowid <= 20000;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO _sync_queue (table_name, record_id, operation, payload, created_at) SELECT 'products', 'p' || (i * 37), 'UPDATE', '{"name":"Edited"}', '2026-01-01T00:00:00.000Z' FROM n;
COMMIT;
