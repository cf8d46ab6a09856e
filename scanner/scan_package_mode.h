// Package mode: tells the code of a middle pack from the codes of the small packs that it holds.
// The middle pack's code is the one whose centre lies farthest, in sum, from the lines through
// the centres of every two other codes. Mode 1 keeps only that code, mode 2 only the others;
// any other mode but 0 selects and keeps every code. A selection is made only once the frames
// have held every code of the batch for TestPackageModeRetryCount frames in a row (waiting);
// from then on every frame that holds the whole batch is selected at once (selecting).
//
// Thread safety: decode thread only.
#ifndef SCANNER_SCAN_PACKAGE_MODE_H
#define SCANNER_SCAN_PACKAGE_MODE_H

#include <cstdint>

class CVondrelDlg;
struct DecoderResult;  // decoderkit/decoder_kit.h
struct ResultBatch;    // scanner/scan_filters.h

// One result of the frame during a selection.
struct PackageItem {
  int32_t s32X;      // centre, truncated toward zero
  int32_t s32Y;
  int32_t s32Index;  // position in the frame's result order
  float f32Score;    // sum of the distances to the lines through two other centres
};

// Sets the item's centre to the mean of the four corners (x0, y0, .. x3, y3), each mean
// truncated toward zero.
void _MyResultCenter(const int32_t _as32Corners[8], PackageItem* _pstItem);

// Adds to each of the _u32Count items' scores its distance to the line through every ordered
// pair of two other items' centres. Scores are summed in double and stored as float after each
// term; two coinciding other centres give a score that is not a number.
void _MyPackageScores(PackageItem* _pastItem, uint32_t _u32Count);

// The position of the top item: the first one whose score no later item exceeds (ties go to
// the earlier item; a score that is not a number never wins). _u32Count must be at least 1.
uint32_t _MyPackageTop(const PackageItem* _pastItem, uint32_t _u32Count);

// Package mode for one frame with codes (called while m_u32PackageMode is not 0), on the frame's
// *_pu32Count results at _pastResult with clamped corners, against the batch. May drop all
// results (*_pu32Count 0) or some; *_pu32Retry is the count of frames in a row that held the
// whole batch (0 at a batch clear).
void _MyPackageMode(CVondrelDlg* _pDlg, const ResultBatch* _pstBatch, DecoderResult* _pastResult,
                    uint32_t* _pu32Count, uint32_t* _pu32Retry);

#endif
