// Resource numbers of the main program: its dialog templates, its icon, and the control ids of
// the main window (dialog 102), the floating count window (dialog 133) and the floating preview
// window (dialog 135). Every reader and writer of a control names it from here.
#ifndef SCANNER_VONDREL_IDS_H
#define SCANNER_VONDREL_IDS_H

// Templates and the icon.
constexpr int IDD_VONDREL_DIALOG = 102;
constexpr int IDD_FLY_COUNT = 133;
constexpr int IDD_FLY_PREVIEW = 135;
constexpr unsigned IDR_MAINFRAME = 128;  // the application icon, also the tray icon's id

// Dialog 102, CVondrelDlg.
constexpr int IDC_PREVIEW = 1002;            // main preview, a CImageCtrl
constexpr int IDC_RESET_IMAGE = 1003;        // "重置图像": refit the main preview
constexpr int IDC_TEST = 1004;               // "Test": hidden, does nothing
constexpr int IDC_FPS = 1005;                // frame-rate line or camera error
constexpr int IDC_RESULT_LIST = 1006;        // codes of the current batch
constexpr int IDC_COUNT = 1007;              // count of the current batch, red
constexpr int IDC_HIDE_WINDOW = 1008;        // "隐藏窗口": hide to the tray
constexpr int IDC_OUTPUT_TXT = 1009;         // check box, OutputTxt
constexpr int IDC_OUTPUT_AUDIO = 1010;       // check box, OutputAudio
constexpr int IDC_OUTPUT_KEYEVENT = 1011;    // check box, OutputKeyevent
constexpr int IDC_OUTPUT_PREVIEW = 1012;     // check box, OutputPreview
constexpr int IDC_OPEN_EAN13 = 1013;         // check box, OpenEAN13
constexpr int IDC_OPEN_DM = 1014;            // check box, OpenDM
constexpr int IDC_OPEN_QR = 1015;            // check box, OpenQR
constexpr int IDC_OUTPUT_WEBSOCKET = 1016;   // check box, OutputWebsocket
constexpr int IDC_PACKAGE_MODE = 1017;       // drop-down list, package mode of the next batch
constexpr int IDC_OPEN_CODE39 = 1018;        // check box, OpenCODE39
constexpr int IDC_GS1_OUTPUT_TYPE = 1019;    // drop-down list, GS1OutputType
constexpr int IDC_TOP_COUNT = 1020;          // "置顶总数": show the floating count window
constexpr int IDC_TOP_PREVIEW = 1021;        // "置顶预览": show the floating preview window
constexpr int IDC_OPEN_EAN8 = 1022;          // check box, OpenEAN8
constexpr int IDC_OPEN_UPCA = 1023;          // check box, OpenUPCA
constexpr int IDC_OPEN_UPCE = 1024;          // check box, OpenUPCE

// Dialog 133, CFlyDlg1.
constexpr int IDC_FLY_COUNT = 1022;          // the count, red
// Dialog 135, CFlyDlg2.
constexpr int IDC_FLY_PREVIEW = 1023;        // the floating preview, a CImageCtrl

#endif
