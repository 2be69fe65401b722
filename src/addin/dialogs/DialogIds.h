// Resource ids of the add-in's dialog templates (Dialogs.rc) and of their controls.
#pragma once

#define IDD_VELMAR_LOADING 217
#define IDC_LOADING_TEXT 219
#define IDC_LOADING_CANCEL 220

#define IDD_GO_DOWNLOADING 228
#define IDC_DOWNLOAD_TEXT 221
#define IDC_DOWNLOAD_CANCEL 222
// The default button of the download prompt and of the message box.
#define IDC_DIALOG_OK 223

#define IDD_VELMAR_MESSAGEBOX 229
#define IDC_MESSAGE_TEXT 225

#define IDD_ABOUT 230
#define IDC_ABOUT_TITLE 1000
#define IDC_ABOUT_VERSION 1001
#define IDC_ABOUT_COMPANY 1002

// The see-through mask: a bare popup without controls.
#define IDD_MASK 231
