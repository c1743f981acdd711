/*
 * Turns a matrix by an orientation code with flip and transpose. An empty image or an unknown code
 * comes back sharing the input's pixels.
 */
#include "ImageTurn.h"

cv::Mat TurnedImage(const cv::Mat& image, int orientation)
{
    if (image.empty())
        return image;
    cv::Mat turned;
    switch (orientation) {
    case 1:
    case 4:
        cv::flip(image, turned, -1);
        return turned;
    case 2:
    case 3: {
        cv::Mat transposed;
        cv::transpose(image, transposed);
        cv::flip(transposed, turned, orientation == 2 ? 0 : 1);
        return turned;
    }
    default:
        return image;
    }
}
