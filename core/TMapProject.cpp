/*
 * The constructor calls Ellipsoids() and discards the result, only so that the shared table is
 * built.
 */
#include "core/TMapProject.h"

TMapProject::TMapProject() {
    Ellipsoids();
}
