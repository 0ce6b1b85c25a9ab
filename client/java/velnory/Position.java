package velnory;

/** A place on the screen, rows and columns counted from 1. */
public record Position(int row, int col) {}
