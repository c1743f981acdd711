// Pixel copies between the engine's frame stores and matrices. Store rows are
// always 2048 pixels apart; a region that reaches beyond a store is cut to it.
#pragma once

#include <opencv2/core.hpp>

// Matrix headers over the whole stores (no copy): 2048 x 1536 pixels, rows
// 2048 pixels apart. All of the colour store then counts as written (see
// FrameStores::ClearColourBeyond).
cv::Mat colourStoreMat();
cv::Mat greyStoreMat();
// A header over the whole colour store to read it only, and one over its
// top-left rows x columns (cut to it) to write them.
cv::Mat colourStoreView();
cv::Mat colourStoreRegion(int rows, int columns);

// Copies of the top-left rows x columns of the colour store (3 bytes a pixel)
// and of the grey store, cut to the stores.
cv::Mat copyStoreToMat(int rows, int columns);
cv::Mat copyGreyToMat(int rows, int columns);

// A copy of a region (first column, first row, width, height) of the colour
// frame store, cut to the store; empty when nothing of it lies in the store.
cv::Mat copyStoreRegionToMat(int firstColumn, int firstRow, int width, int height);
// The same copy into `into`: written over its own pixels when it already has
// the region's size and type and no other matrix shares them, else into new
// ones (a matrix shared elsewhere keeps what it holds).
void copyStoreRegionInto(int firstColumn, int firstRow, int width, int height, cv::Mat& into);
// The same copy into `into`, made as the region is halved into `halved` (as
// HalveImage halves it) in one pass over the store; `halved` is emptied where
// the region is too small to halve.
void copyStoreRegionHalving(int firstColumn, int firstRow, int width, int height, cv::Mat& into, cv::Mat& halved);

// Writes the working image into both frame stores, all 1536 rows of 2048
// columns: the image's second (green) channel byte where the image has a
// pixel (its only channel for a grey image), 0 elsewhere; the colour store
// gets the value in all three channels.
void writeImageToStores(const cv::Mat& image);
// The same for a grey image already in the top-left rows x columns of the
// grey store (cut to it): the colour store takes it in all three channels,
// and the rest of both stores becomes 0. Widest: row by row, the grey
// spread into the colour row in 128-bit shuffles where the processor has
// AVX2 and the rest of the grey row cleared with it, and of the colour
// store's rest only what was written since it was last cleared; Plain: the
// image whole, then every byte of the rest (both give the same stores).
enum class StoreRoad { Widest, Plain };
void completeStoresFromGrey(int rows, int columns, StoreRoad road = StoreRoad::Widest);

// Turns the top-left rows x columns of the grey frame store by 180 degrees in
// place. Widest: rows reversed 32 bytes at a time where the processor has
// AVX2, else (and Plain) eight at a time (both give the same pixels).
void turnGreyStore180(int rows, int columns, StoreRoad road = StoreRoad::Widest);
// An 8-bit one-channel image turned by 180 degrees into `turned` (new
// pixels), as turnGreyStore180 turns the store; other images as the
// library's flip about both axes turns them.
void turnImage180(const cv::Mat& image, cv::Mat& turned, StoreRoad road = StoreRoad::Widest);
