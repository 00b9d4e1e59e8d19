#pragma once

#include <OgreCamera.h>
#include <OgrePixelFormat.h>
#include <OgreRenderWindow.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace viewtest {

struct Rgb {
    int r, g, b;
};

// A frame read back from the window through Ogre.
class Screenshot {
public:
    explicit Screenshot(Ogre::RenderWindow* window)
        : width_(window->getWidth()), height_(window->getHeight()),
          pixels_(size_t(width_) * height_ * 3) {
        Ogre::PixelBox box(width_, height_, 1, Ogre::PF_BYTE_RGB, pixels_.data());
        window->copyContentsToMemory(box, box);
    }
    Rgb At(unsigned x, unsigned y) const {
        const uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 3];
        return {p[0], p[1], p[2]};
    }
    template <class Pred>
    int CountIn(unsigned x0, unsigned y0, unsigned x1, unsigned y1, Pred pred) const {
        int n = 0;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x)
                n += pred(At(x, y)) ? 1 : 0;
        return n;
    }
    unsigned Width() const { return width_; }
    unsigned Height() const { return height_; }

private:
    unsigned width_, height_;
    std::vector<uint8_t> pixels_;
};

// The view's background colour.
inline bool IsBackground(const Rgb& c) {
    // (0.3, 0.4, 0.5) in 8 bits
    return std::abs(c.r - 77) <= 2 && std::abs(c.g - 102) <= 2 && std::abs(c.b - 128) <= 2;
}

// The pixel (x, y) of a world point in a frame taken with the camera matrices projection and
// view; false when the point lies outside the frame or behind the camera.
inline bool PixelOf(const Ogre::Matrix4& projection, const Ogre::Matrix4& view,
                    const Screenshot& shot, const Ogre::Vector3& p, unsigned& x, unsigned& y) {
    const Ogre::Vector3 ndc = projection * (view * p);
    x = static_cast<unsigned>((ndc.x + 1) / 2 * shot.Width());
    y = static_cast<unsigned>((1 - ndc.y) / 2 * shot.Height());
    return ndc.z < 1 && x < shot.Width() && y < shot.Height();
}

// The same for a frame of the camera as it stands.
inline bool PixelOf(Ogre::Camera* camera, const Screenshot& shot, const Ogre::Vector3& p,
                    unsigned& x, unsigned& y) {
    return PixelOf(camera->getProjectionMatrix(), camera->getViewMatrix(), shot, p, x, y);
}

// The pixels that differ between two frames in the square of half-width h around (x, y).
inline int ChangedAround(const Screenshot& a, const Screenshot& b, unsigned x, unsigned y,
                         unsigned h) {
    int n = 0;
    for (unsigned v = y > h ? y - h : 0; v < std::min(y + h, a.Height()); ++v)
        for (unsigned u = x > h ? x - h : 0; u < std::min(x + h, a.Width()); ++u) {
            const Rgb p = a.At(u, v), q = b.At(u, v);
            n += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
        }
    return n;
}

} // namespace viewtest
