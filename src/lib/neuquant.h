// The NeuQuant neural-net colour quantiser (floating-point form, with three
// reserved colours: black, white and the background, which learns the first
// pixel). It learns a 256-colour palette from a picture of 32-bit pixels
// (bytes red, green, blue, alpha) and maps colours to palette indexes.
#pragma once
#include <cstdint>
#include <vector>

class CNeuQuant {
 public:
  static constexpr int kNetSize = 256;
  static constexpr int kReserved = 3;
  static constexpr int kBackground = 2;
  static constexpr int kMaxNetPos = kNetSize - 1;

  // sample factor 1 (best) to 30 (fastest); outside that "Sample must be
  // 1..30" is raised and the factor kept all the same.
  explicit CNeuQuant(int sampleFactor);
  // False (after raising "Gif too small") for fewer than 503 pixels.
  bool Init(const uint32_t* pixels, int width, int height);
  // Learns, fixes the colour map and builds the green index.
  void Process();
  // The palette index of a colour: its position in the sorted colour map.
  int Map(int blue, int green, int red) const;
  // Colour-map entry k: blue, green, red and the neuron it came from.
  const int* ColourMap(int k) const { return m_colourMap[k]; }

 private:
  void SetUp();
  void Learn();
  void Fix();
  void BuildIndex();
  int SpecialFind(double b, double g, double r) const;
  int Contest(double b, double g, double r);
  void AlterSingle(double alpha, int i, double b, double g, double r);
  void AlterNeighbours(double alpha, int radius, int i, double b, double g, double r);
  bool TryEntry(int position, int greenDistance, int blue, int red, int* bestDistance, int* best) const;

  int m_sampleFactor;
  double m_network[kNetSize][3] = {};  // blue, green, red
  int m_colourMap[kNetSize][4] = {};
  int m_greenIndex[kNetSize] = {};
  double m_bias[kNetSize] = {};
  double m_frequency[kNetSize] = {};
  std::vector<uint32_t> m_pixels;
  int64_t m_count = 0;
};
