-- A long-used store for the sales-records benchmarks (native and in the worker): 100,000 sales
-- with 400,000 lines over 50 days of 2,000 sales from 1 March 2026 (UTC), every payment method,
-- split payments with accounts, and a return of one unit on every twentieth sale.
BEGIN;
INSERT INTO stores (id, name) VALUES ('store-bench', 'Bench store');
INSERT INTO payment_accounts (id, name, account_type, store_id) VALUES
  ('acc-a', 'Card A', 'card', 'store-bench'), ('acc-b', 'Bank B', 'transfer', 'store-bench');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO products (id, name, store_id) SELECT 'p' || i, 'Product ' || i, 'store-bench' FROM n;
CREATE TEMP TABLE bench_sale AS
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
SELECT i, strftime('%Y-%m-%dT%H:%M:%fZ', '2026-03-01 07:00:00', '+' || (i / 2000) || ' days', '+' || ((i % 2000) * 21) || ' seconds') AS at
FROM n;
INSERT INTO sales (id, transaction_number, subtotal, tax_amount, total_amount, amount_paid, payment_method, payment_details,
                   payment_status, user_id, transaction_date, created_at, store_id)
SELECT 's' || i, 'TXN-' || i, 4000, 300, 4000, 4000,
       CASE i % 5 WHEN 0 THEN 'cash' WHEN 1 THEN 'card' WHEN 2 THEN 'transfer' WHEN 3 THEN 'mixed' ELSE 'credit' END,
       CASE i % 5 WHEN 1 THEN '{"accountId":"acc-a"}' WHEN 2 THEN '{"accountId":"acc-b"}'
                  WHEN 3 THEN '{"splits":[{"method":"cash","amount":2500},{"method":"card","amount":1500,"accountId":"acc-a"}]}'
                  ELSE NULL END,
       'completed', 'bench-user', at, at, 'store-bench'
FROM bench_sale;
INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, list_price, cost_price, total_price, created_at, store_id)
SELECT 's' || i || '-' || line, 's' || i, 'p' || ((i * 7 + line) % 1000), 1, 1000, 1000, 600, 1000, at, 'store-bench'
FROM bench_sale, (SELECT 0 AS line UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3);
INSERT INTO returns (id, sale_id, user_id, total_refunded, created_at, store_id)
SELECT 'r' || id, id, 'bench-user', 1000, created_at, store_id FROM sales WHERE rowid % 20 = 0;
INSERT INTO return_items (id, return_id, product_id, quantity, unit_price, subtotal, store_id)
SELECT 'ri' || r.id, r.id, si.product_id, 1, 1000, 1000, r.store_id FROM returns r JOIN sale_items si ON si.id = r.sale_id || '-0';
DROP TABLE bench_sale;
COMMIT;
ANALYZE;
