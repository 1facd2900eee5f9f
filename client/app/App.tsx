import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { createBrowserRouter, RouterProvider, type RouteObject } from 'react-router';
import { CoreProvider, type CoreClient } from '../lib/core';
import { HomePage } from './home/HomePage';
import { NotFoundPage } from './NotFoundPage';

export const routes: RouteObject[] = [
  { path: '/', element: <HomePage /> },
  { path: '*', element: <NotFoundPage /> },
];

const router = createBrowserRouter(routes);

export function App({ core, queryClient }: { core: CoreClient; queryClient: QueryClient }) {
  return (
    <CoreProvider client={core}>
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </CoreProvider>
  );
}
