// The edge region finder's debug pictures: with the switch on, each search
// writes the region it looked at ("Raw N.bmp"), the region's edges
// ("Edge N.bmp") and a drawing of its grey histogram ("Hist N.bmp") into
// images/ under the log directory. Off, nothing is computed or written.
#pragma once

#include <opencv2/core.hpp>

#include <string>

// The environment switch that turns the pictures on ("1": on).
constexpr const char* kEdgeRegionDumpSwitch = "TARSEL_EDGE_DUMPS";

// <log directory>images/
std::string EdgeRegionDumpDirectory();

// With the switch on: takes `region` of `image`, writes it, its edges
// (box-smoothed grey, Canny 10 and 30, aperture 3) and its histogram drawing
// under the next number; copies the edges into `edges` when that is empty.
// Failures are ignored. Returns the number used, 0 when nothing was written.
int analyseEdgeRegion(const cv::Mat& image, const cv::Rect& region, cv::Mat& edges);
