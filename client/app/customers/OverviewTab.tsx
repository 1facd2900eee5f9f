import { MetricCard } from '../../components/ui';
import type { RetentionMetrics } from '../../lib/core/operations';
import { formatCurrency } from '../../lib/format/currency';
import type { OverviewMetrics } from './customer-view';

export function OverviewTab({ metrics, retention }: { metrics: OverviewMetrics; retention: RetentionMetrics | undefined }) {
  return (
    <div className="grid gap-4" data-tab="overview">
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <MetricCard title="Total Customers" value={metrics.totalCustomers} description="in database" />
        <MetricCard title="Loyalty Members" value={metrics.loyaltyMembers} description="with loyalty points" />
        <MetricCard title="Total Points" value={metrics.totalPoints.toLocaleString()} description="accumulated" />
        <MetricCard title="Avg Points / Member" value={metrics.avgPointsPerMember.toLocaleString()} description="per customer" />
      </div>
      <div className="grid gap-4 lg:grid-cols-2">
        <section className="grid gap-3 rounded-xl border border-border bg-card p-4">
          <h3 className="font-display font-semibold">Customer Segmentation</h3>
          <div className="flex h-3 overflow-hidden rounded-full bg-muted" aria-hidden>
            {metrics.segments.map((s, i) => (
              <div key={s.tier} style={{ width: `${s.percent}%`, opacity: 1 - i * 0.2 }} className="bg-primary" />
            ))}
          </div>
          <ul className="grid gap-1 text-sm">
            {metrics.segments.map((s) => (
              <li key={s.tier} className="flex justify-between" data-segment={s.tier}>
                <span>{s.tier}</span>
                <span className="text-muted-foreground">
                  {s.count} · {s.percent}%
                </span>
              </li>
            ))}
          </ul>
        </section>
        <section className="grid gap-3 rounded-xl border border-border bg-card p-4">
          <h3 className="font-display font-semibold">Engagement (Last 30 Days)</h3>
          <dl className="grid gap-2 text-sm">
            <div className="flex justify-between">
              <dt>Repeat Purchase Rate</dt>
              <dd className="font-semibold">{(retention?.retentionRate ?? 0).toFixed(1)}%</dd>
            </div>
            <div className="flex justify-between">
              <dt>Avg Visits/Customer</dt>
              <dd className="font-semibold">{(retention?.avgVisits ?? 0).toFixed(1)}</dd>
            </div>
            <div className="flex justify-between">
              <dt>Average Transaction Value</dt>
              <dd className="font-semibold">{formatCurrency(retention?.avgTransactionValue ?? 0)}</dd>
            </div>
          </dl>
        </section>
      </div>
    </div>
  );
}
