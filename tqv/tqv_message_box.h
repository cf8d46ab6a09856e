/*
 * The in-house modules' way to the user-interface layer's message box, for the C modules.
 * Not for use outside tqv/.
 */
#ifndef TQV_TQV_MESSAGE_BOX_H
#define TQV_TQV_MESSAGE_BOX_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Shows _szText in a message box with an OK button and the program's caption, and returns once
 * it is closed. Before the main window exists the user-interface layer prints the text to
 * standard output instead.
 */
void TQV_MESSAGE_BOX_Ok(const char *_szText);

#ifdef __cplusplus
}
#endif

#endif
