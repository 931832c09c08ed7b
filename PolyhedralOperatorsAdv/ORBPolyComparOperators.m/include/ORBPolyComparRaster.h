#pragma once

#include "ORBMathematics.h"
#include "ORBPolyComparExport.h"

#include <vector>

// A 2D scan converter over a regular grid of pixels: for one triangle or
// segment at a time, the range of pixel rows touched and, per row, the first
// and last column touched (conservatively, within a snapping tolerance).
// The answer lives in the raster's own row-span table, valid until the next
// query or set-up; a raster is used by one thread at a time.
class ORBPOLYCOMPAR_API ORBPolyComparRaster {
public:
    ORBPolyComparRaster();
    ORBPolyComparRaster(double iOriginX, double iOriginY, double iPixelSizeX, double iPixelSizeY,
                        int iNbPixelsX, int iNbPixelsY, double iTolerance);
    ORBPolyComparRaster(const ORBPolyComparRaster& iOther);
    ORBPolyComparRaster& operator=(const ORBPolyComparRaster& iOther);
    ~ORBPolyComparRaster();

    void Init(double iOriginX, double iOriginY, double iPixelSizeX, double iPixelSizeY, int iNbPixelsX,
              int iNbPixelsY, double iTolerance);
    void GetRasterSpecs(double& oOriginX, double& oOriginY, double& oPixelSizeX, double& oPixelSizeY,
                        int& oNbPixelsX, int& oNbPixelsY, double& oTolerance) const;

    // Number of rows of the answer, 0 when nothing is touched. When positive,
    // rows rowRange[0]..rowRange[1] are answered and rowSpans is set to the
    // table: row r covers columns rowSpans[2r]..rowSpans[2r+1].
    int GetPixelsImpactedByTriangle(const ORBMathPoint2D& iP1, const ORBMathPoint2D& iP2,
                                    const ORBMathPoint2D& iP3, int* const oRowRange, int*& oRowSpans);
    int GetPixelsImpactedByTriangle(const float* const iP1, const float* const iP2, const float* const iP3,
                                    int* const oRowRange, int*& oRowSpans);
    int GetPixelsImpactedBySegment(const float* const iP1, const float* const iP2, int* const oRowRange,
                                   int*& oRowSpans);
    // Per pixel along X (iAxis 0) or Y (iAxis 1), the lowest and the
    // highest coordinate in single precision that lie in the pixel clear of
    // its borders by more than the tolerance (the lowest above the highest
    // when none does). A triangle whose box lies within the span of one
    // column and of one row touches that pixel alone: that pixel is then the
    // whole answer of GetPixelsImpactedByTriangle.
    void GetClearSpans(int iAxis, std::vector<float>& oLowest, std::vector<float>& oHighest) const;

private:
    int GetPixelsImpactedByOrderedTriangle(const double* const iA, const double* const iB,
                                           const double* const iC, int* const oRowRange, int*& oRowSpans);
    void AddValue(int iRow, int iColumn);
    int FloorX(double iX, int& oNeighbour) const;
    int FloorX(const double* const iPoint, int& oNeighbour) const;
    int FloorY(double iY, int& oNeighbour) const;
    int FloorY(const double* const iPoint, int& oNeighbour) const;

    double m_OriginX = 0.0;
    double m_OriginY = 0.0;
    double m_PixelSizeX = 0.0;
    double m_PixelSizeY = 0.0;
    double m_InvPixelSizeX = 0.0;
    double m_InvPixelSizeY = 0.0;
    int m_NbPixelsX = 0;
    int m_NbPixelsY = 0;
    int* m_RowSpans = nullptr;
    double m_Tolerance = 0.0;
};
