export { ResellerPanel } from './ResellerPanel';
export { CHOOSE_MARKUP_TYPE, ResellerSaleSwitch, markupSalesEnabled, type ResellerSaleSwitchProps } from './ResellerSaleSwitch';
export { useRedeemResellerCommissionMutation, type RedeemCommissionRequest } from './use-redeem-reseller-commission';
