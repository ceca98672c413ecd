// A file laid out by hand, unlike the project's style: the check must refuse it.
int DaysInFebruary( bool leap ) { if (leap) return 29;
  return 28; }
