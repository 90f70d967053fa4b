/* A program of another project that uses the installed Kalvex. */
#include <kalvex.h>

int main(void)
{
    /* A movie that is not there: the call fails with 0, and the program links and loads. */
    return ChangeMX("/nonexistent/movie.swf", "/nonexistent/") == 0 ? 0 : 1;
}
