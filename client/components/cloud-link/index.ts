export { CloudLinkDialog, RELINK_CODE_LENGTH } from './CloudLinkDialog';
