#pragma once
// Which window edge a pointer position is on, for starting a resize by dragging the
// border of an undecorated window.

#include <optional>

namespace zun::desktop {

enum class Edge { north_west, north, north_east, west, east, south_west, south, south_east };

inline constexpr int kEdgeBand = 5;

// x and y in window coordinates; nullopt inside the band-free area or outside the window.
constexpr std::optional<Edge> edge_at(double x, double y, int width, int height, int band = kEdgeBand) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool west = x < band, east = x >= width - band;
  const bool north = y < band, south = y >= height - band;
  if (north && west) return Edge::north_west;
  if (north && east) return Edge::north_east;
  if (south && west) return Edge::south_west;
  if (south && east) return Edge::south_east;
  if (north) return Edge::north;
  if (south) return Edge::south;
  if (west) return Edge::west;
  if (east) return Edge::east;
  return std::nullopt;
}

}  // namespace zun::desktop
